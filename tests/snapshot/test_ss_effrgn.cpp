// The timeline's memories as regions: the effect regions of the processor
// regions, the effect adapters of device timelines, P-BUS, GPI, timeline
// macro and router, their snapshot-side wrappers and the selectable
// region; register existence, lock and labels come from a fake timeline.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pnlmain_v/pnlmain_v_macro.h"
#include "snapshot/eff_region.h"
#include "snapshot/ss_effrgn.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_qde.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"
#include "snapshot/ss_zvk.h"

namespace {

// The fake timeline: one bitmap for existence and lock, the answer it
// gives, the sets it was asked about, and labels by register.
uint8_t g_bitmap[SS_EFF_BITMAP_BYTES];
// Return value of both bitmap queries. The regions take 1 as a yes; 0, 2 and -1 count as a no.
int g_answer;
int g_curReg;
bool g_curKnown;
// Bitmap, CurReg and Label all append here, so back() is the set of the latest query whichever of
// them was called.
std::vector<REGION_SELECT> g_asked;
std::set<int> g_devActive;
std::vector<int> g_devAsked;
bool g_p2Active, g_trigger;
// Logical id given to each device timeline. 34 puts a timeline into DEV3's group; 56, the resting
// value, keeps it out of the device groups.
int g_assigned[16];
REGION_SELECT g_reference;
std::vector<REGION_SELECT> g_posted;

// Serves the existence and the lock query alike, so filled and locked agree for a register that
// reads the bitmap. The bits are copied out whatever the answer is, which lets a test show that a
// bad answer outweighs set bits.
int Bitmap(const REGION_SELECT* sel, uint8_t* out) {
  g_asked.push_back(*sel);
  std::memcpy(out, g_bitmap, sizeof g_bitmap);
  return g_answer;
}
// Writes the number even when it returns false, so a caller that ignores the result would be
// caught with a plausible register.
bool CurReg(const REGION_SELECT* sel, int* out) {
  g_asked.push_back(*sel);
  *out = g_curReg;
  return g_curKnown;
}
// The text is eight characters and a terminator, which fills the nine bytes: register 5 gives
// LBL00005. Register 0 fails without touching the output.
bool Label(const REGION_SELECT* sel, int reg, char* out) {
  g_asked.push_back(*sel);
  if (reg == 0) return false;
  std::snprintf(out, 9, "LBL%05d", reg);
  return true;
}

// Bits count from the low end of each byte: bit 104 is byte 13, mask 0x01.
void SetOnly(int bit) {
  std::memset(g_bitmap, 0, sizeof g_bitmap);
  g_bitmap[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
}
// The reverse of SetOnly: bit 98 leaves byte 12 at 0xFB and the rest at 0xFF. A negative bit
// clears nothing, so the whole bitmap is set.
void SetAllBut(int bit) {
  std::memset(g_bitmap, 0xFF, sizeof g_bitmap);
  if (bit >= 0) g_bitmap[bit / 8] = static_cast<uint8_t>(~(1u << (bit % 8)));
}

// A vector lets the test framework compare the six words and print them when they differ.
std::vector<uint16_t> Words(const REGION_SELECT& s) { return std::vector<uint16_t>(s.word, s.word + 6); }
REGION_SELECT Sel(std::initializer_list<int> ids) {
  REGION_SELECT s;
  SS_RgnGrp_init(&s);
  for (int id : ids) SS_RgnGrp_addRgn(&s, id);
  return s;
}
std::string Name(const SS_PhsRgn* r) {
  char buf[32];
  SS_PhsRgn_getName(r, buf, sizeof buf);
  return buf;
}
// Starts from an empty selection, so what comes back is just what the region itself adds.
PHS_REGION_SELECT Bits(const SS_PhsRgn* r) {
  PHS_REGION_SELECT p;
  SS_PhsRegionSelect_init(&p);
  SS_PhsRgn_ovwtRgnSel(r, &p);
  return p;
}
bool SameBits(const SS_PhsRgn* a, const SS_PhsRgn* b) {
  const PHS_REGION_SELECT pa = Bits(a), pb = Bits(b);
  return std::memcmp(&pa, &pb, sizeof pa) == 0;
}
// The result is a handle and not a snapshot of the state: filled and locked are asked of the
// timeline at each call, so a test may change the bitmap after fetching the register.
SS_Register Reg(const SS_PhsRgn* r, int n) {
  SS_Register v;
  SS_PhsRgn_getRegister(r, static_cast<int16_t>(n), &v);
  return v;
}

class EffRgnTest : public ::testing::Test {
 protected:
  // The fakes go in before the regions and the table are built, so that whatever the building
  // looks up through the links meets them. Tests then change the globals and not the links, except
  // where they check a link that is absent.
  void SetUp() override {
    std::memset(g_bitmap, 0, sizeof g_bitmap);
    g_answer = 1;
    g_curReg = 0;
    g_curKnown = true;
    g_asked.clear();
    g_devActive.clear();
    g_devAsked.clear();
    g_p2Active = false;
    g_trigger = false;
    for (int& a : g_assigned) a = 56;
    SS_RgnGrp_init(&g_reference);
    g_posted.clear();
    SnapshotLinks& l = Snapshot_Links();
    l.pnlStup_getSimulMode = [] { return 0; };
    // Hosts 1 and 3 are up and host 2 is down; the tests use 1 for the switcher and 3 for the DME.
    l.duvApl_checkHost = [](int slot) { return slot == 1 || slot == 3 ? 1 : 0; };
    l.pnlStup_getAssignedLgDevID = [](int t) { return t >= 0 && t < 16 ? g_assigned[t] : 56; };
    l.pnlStup_isP2Trigger = [] { return g_trigger; };
    l.pnlStup_getMeProtectMode = [] { return 0; };
    l.pnlStup_checkHostBySysConfig = [](int host) { return host == 1 || host == 3 ? host : -1; };
    l.TLKF_GetRegExistInfo = Bitmap;
    l.TLKF_GetRegLockInfo = Bitmap;
    l.TLKF_GetCurrentRegNo = CurReg;
    l.TLKF_GetRegLabel = Label;
    l.TLKF_SendRegionSel = [](const REGION_SELECT* s) { g_posted.push_back(*s); };
    // Notes the question before answering, so a test can tell a device that was refused from one
    // that was never asked about.
    l.duv2Apl_checkDev = [](int t) {
      g_devAsked.push_back(t);
      return g_devActive.count(t) > 0;
    };
    l.duv2Apl_checkP2 = [] { return g_p2Active; };
    PnlmainVMacroLinks& k = PnlmainV_MacroLinks();
    // The selector is an opaque pointer to g_reference, and the next fake casts it back. The two
    // must be replaced together, or the cast would read some other object.
    k.NU_SsTenKey_getCommonRgnSelector = [] { return static_cast<void*>(&g_reference); };
    k.NU_RgnSelector_getRefRgnBmp = [](void* s, REGION_SELECT* out) { *out = *static_cast<REGION_SELECT*>(s); };
    SS_ZVKRegion_initStrct();
    SS_QDERegion_initStrct();
    SS_RgnTbl_reconstruct();
  }
  // The order matters: the device groups are updated while the link that reads g_assigned is still
  // in place, and only then are the links reset. The final rebuild leaves a table made without the
  // fakes for whatever test runs next.
  void TearDown() override {
    for (int& a : g_assigned) a = 56;
    SS_RgnTbl_updateDevRgn();  // no device group keeps this test's regions
    Snapshot_ResetLinks();
    PnlmainV_MacroLinks().NU_SsTenKey_getCommonRgnSelector = nullptr;
    PnlmainV_MacroLinks().NU_RgnSelector_getRefRgnBmp = nullptr;
    SS_RgnTbl_reconstruct();
  }
  static const SS_PhsRgn* DmeEffect(int host, int channel) {
    return SS_PhsRgn_getEffRgn(SS_QDERegion_getStrct(host, channel));
  }
  static const SS_PhsRgn* ZvkEffect(int host, int index) {
    return SS_PhsRgn_getEffRgn(SS_ZVKRegion_getStrct(host, index));
  }
};

// Bit b = 104 * (n div 100) + (n mod 100) - 1 of the timeline's bitmap.
TEST_F(EffRgnTest, DmeEffectRegisterReadsItsBankBit) {
  const SS_PhsRgn* e = DmeEffect(3, 0);
  const struct {
    int n, bit;
  } cases[] = {{1, 0}, {99, 98}, {101, 104}, {199, 202}, {201, 208}, {301, 312}, {399, 410}};
  // A bank takes 104 bits, or 13 bytes, so each starts on a byte boundary although it has only 99
  // registers. Register 399 gives 104 * 3 + 99 - 1 = 410.
  for (const auto& c : cases) {
    SetOnly(c.bit);
    SS_Register v = Reg(e, c.n);
    EXPECT_TRUE(SS_Register_isValid(&v)) << c.n;
    EXPECT_TRUE(SS_Register_isFilled(&v)) << c.n;
    EXPECT_TRUE(SS_Register_isLocked(&v)) << c.n;
    // The inverse pattern catches a register that also reads a neighbour's bit, which the single
    // set bit alone would not show.
    SetAllBut(c.bit);
    EXPECT_FALSE(SS_Register_isFilled(&v)) << c.n << " reads its own bit only";
  }
  SetAllBut(-1);
  // With the whole bitmap set, only the validity check can refuse these. Register 100 would work
  // out as bit 104 + 0 - 1 = 103, which is set, and register 0 as bit -1, before the start of the
  // bitmap.
  for (int n : {0, 100, 200, 300, 400}) {
    SS_Register v = Reg(e, n);
    EXPECT_FALSE(SS_Register_isValid(&v)) << n;
    EXPECT_FALSE(SS_Register_isFilled(&v)) << n;
    EXPECT_FALSE(SS_Register_isLocked(&v)) << n;
  }
  // The count includes the unusable register 0, so the highest number is 399.
  EXPECT_EQ(400, SS_PhsRgn_getRegNum(e));
  // Asked for the DME channel's logical region only.
  ASSERT_FALSE(g_asked.empty());
  EXPECT_EQ(Words(Sel({20})), Words(g_asked.front()));
}

TEST_F(EffRgnTest, SwitcherEffectRegisterHasOneBankAndNeedsTheTimelinesYes) {
  const SS_PhsRgn* e = ZvkEffect(1, 1);  // ME1
  SetAllBut(-1);
  // In the DME layout 150 would be bit 153, which is set here; it is refused because a switcher
  // region ends at 99.
  SS_Register v150 = Reg(e, 150);
  EXPECT_FALSE(SS_Register_isValid(&v150));
  EXPECT_FALSE(SS_Register_isFilled(&v150));
  EXPECT_FALSE(SS_Register_isLocked(&v150));
  SS_Register v7 = Reg(e, 7);
  EXPECT_TRUE(SS_Register_isFilled(&v7));
  EXPECT_EQ(Words(Sel({0})), Words(g_asked.back())) << "ME1 alone, not its sub half";
  // The bitmap is still fully set, so the answer alone decides, and anything but 1 counts as a no,
  // including other nonzero values.
  for (int answer : {0, 2, -1}) {
    g_answer = answer;
    EXPECT_FALSE(SS_Register_isFilled(&v7)) << answer;
    EXPECT_FALSE(SS_Register_isLocked(&v7)) << answer;
  }
  Snapshot_Links().TLKF_GetRegExistInfo = nullptr;
  EXPECT_FALSE(SS_Register_isFilled(&v7)) << "no timeline";
  EXPECT_EQ(100, SS_PhsRgn_getRegNum(e));
}

TEST_F(EffRgnTest, EffectRegionForwardsToItsOwner) {
  const SS_PhsRgn* owner = SS_ZVKRegion_getStrct(1, 1);
  const SS_PhsRgn* e = ZvkEffect(1, 1);
  ASSERT_NE(owner, e);
  EXPECT_EQ(Name(owner), Name(e));
  EXPECT_EQ(SS_PhsRgn_getStoreStat(owner), SS_PhsRgn_getStoreStat(e));
  EXPECT_TRUE(SameBits(owner, e));
  EXPECT_TRUE(SS_PhsRgn_isActive(e));
  EXPECT_FALSE(SS_PhsRgn_isActive(ZvkEffect(2, 1))) << "host 2 is down";
  // Asking an effect region for its effect region gives the region itself, so a caller need not
  // know which of the two it holds.
  EXPECT_EQ(e, SS_PhsRgn_getEffRgn(e));
  EXPECT_EQ(nullptr, SS_PhsRgn_getSSEngn(e)) << "effect registers never go through an engine";
  EXPECT_TRUE(SS_PhsRgn_equals(e, e));
  EXPECT_FALSE(SS_PhsRgn_equals(e, ZvkEffect(1, 2)));
  EXPECT_EQ("(QDE1)CH2", Name(DmeEffect(3, 2)));
}

TEST_F(EffRgnTest, CurrentRegisterComesFromTheTimeline) {
  const SS_PhsRgn* e = DmeEffect(3, 0);
  const struct {
    bool known;
    int reg, want;
  } cases[] = {{true, 0, -1}, {true, 12, 12}, {false, 12, -1}, {true, 399, 399}};
  // Register 0 and a failed query both become -1. In the third case the fake has already written
  // 12, so the result must come from the return value.
  for (const auto& c : cases) {
    g_curKnown = c.known;
    g_curReg = c.reg;
    g_asked.clear();
    EXPECT_EQ(c.want, SS_PhsRgn_getCurRegNo(e)) << c.reg;
    // One lookup makes one query; the list is cleared above so that earlier cases do not count.
    ASSERT_EQ(1u, g_asked.size());
    EXPECT_EQ(Words(Sel({20})), Words(g_asked[0])) << "the logical set {DME1}";
  }
  // Through the region table in effect mode.
  g_curReg = 33;
  EXPECT_EQ(33, SS_Region_getEFFCurRegNo(20));
  // A logical set as it is, as the ten-key asks for its reference.
  g_asked.clear();
  g_curReg = 0;
  // Two regions at once show that the set is passed on unchanged and not reduced to a single
  // region.
  const REGION_SELECT two = Sel({20, 21});
  EXPECT_EQ(-1, SS_EffTimeline_curRegNoOf(&two)) << "register 0 is none";
  g_curReg = 41;
  EXPECT_EQ(41, SS_EffTimeline_curRegNoOf(&two));
  ASSERT_EQ(2u, g_asked.size());
  EXPECT_EQ(Words(two), Words(g_asked[1]));
  Snapshot_Links().TLKF_GetCurrentRegNo = nullptr;
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(e));
  EXPECT_EQ(-1, SS_EffTimeline_curRegNoOf(&two));
}

TEST_F(EffRgnTest, LabelsAreTheReferenceRegionsAndKeepTheirTexts) {
  // The reference is ME2 while the registers belong to ME1, so the set recorded by Label tells
  // which of the two was asked for.
  g_reference = Sel({1});  // ME2
  SS_Register a = Reg(ZvkEffect(1, 1), 5), b = Reg(ZvkEffect(1, 1), 6);
  // Both pointers are fetched before either text is checked. With one shared buffer, both would
  // read LBL00006.
  const char* la = SS_Register_getLabel(&a);
  const char* lb = SS_Register_getLabel(&b);
  EXPECT_STREQ("LBL00005", la) << "the first label keeps its text after the second is read";
  EXPECT_STREQ("LBL00006", lb);
  EXPECT_EQ(Words(Sel({1})), Words(g_asked.back())) << "asked for the reference region, not the owner";
  // Register 0 has two different empty results: through the register it is eight blanks, the width
  // of a label, while the direct call below gives an empty string.
  SS_Register none = Reg(ZvkEffect(1, 1), 0);
  EXPECT_STREQ("        ", SS_Register_getLabel(&none));
  EXPECT_STREQ("", SS_EffectRegion_getLabel(0)) << "the timeline has none";

  // An adapter asks for its own logical set.
  const SS_PhsRgn* gpi = EFF_GPIRegion_getStrct();
  SS_Register g1 = Reg(gpi, 1), g2 = Reg(gpi, 2);
  const char* l1 = SS_Register_getLabel(&g1);
  const char* l2 = SS_Register_getLabel(&g2);
  EXPECT_STREQ("LBL00001", l1);
  EXPECT_STREQ("LBL00002", l2);
  EXPECT_EQ(Words(Sel({49})), Words(g_asked.back()));
}

// A count includes register 0, so 251 means 1..250. Names count from one while indices count from
// zero, and device timeline i sets bit i up to 11, which is 0x0800; 12 to 15 exist and have names
// but set no bit.
TEST_F(EffRgnTest, AdapterTable) {
  struct Case {
    const char* what;
    const SS_PhsRgn* adapter;
    std::string name;
    int count;
    uint16_t panel, device;
  } cases[] = {
      {"GPI", EFF_GPIRegion_getStrct(), "GPI", 100, 0x0002, 0},
      {"P-BUS", EFF_P2Region_getStrct(), "P2", 251, 0x0001, 0},
      {"timeline macro", EFF_TLMacroRegion_getStrct(), "MCRO", 100, 0x0004, 0},
      {"router", EFF_RTRRegion_getStrct(), "RTR", 100, 0x0100, 0},
      {"device timeline 0", EFF_DEVRegion_getStrct(0), "DEV1", 251, 0, 0x0001},
      {"device timeline 11", EFF_DEVRegion_getStrct(11), "DEV12", 251, 0, 0x0800},
      {"device timeline 12: no bits", EFF_DEVRegion_getStrct(12), "DEV13", 251, 0, 0},
      {"device timeline 15: no bits", EFF_DEVRegion_getStrct(15), "DEV16", 251, 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, c.adapter) << c.what;
    EXPECT_EQ(c.name, Name(c.adapter)) << c.what;
    EXPECT_EQ(c.count, SS_PhsRgn_getRegNum(c.adapter)) << c.what;
    const PHS_REGION_SELECT p = Bits(c.adapter);
    EXPECT_EQ(c.panel, p.panel) << c.what;
    EXPECT_EQ(c.device, p.device) << c.what;
    EXPECT_EQ(nullptr, SS_PhsRgn_getStoreStat(c.adapter)) << c.what;
    EXPECT_EQ(nullptr, SS_PhsRgn_getSSEngn(c.adapter)) << c.what;
  }
  // Indices 0..15 have an adapter; one outside that range gives null and does not wrap round.
  EXPECT_EQ(nullptr, EFF_DEVRegion_getStrct(16));
  EXPECT_EQ(nullptr, EFF_DEVRegion_getStrct(-1));
  // Five characters and the terminator fill the buffer exactly, the tightest case among the device
  // names.
  char six[6];
  SS_PhsRgn_getName(EFF_DEVRegion_getStrct(15), six, sizeof six);
  EXPECT_STREQ("DEV16", six) << "the name fits a buffer of 6";

  // Registers: valid 1 <= n < count, bit n - 1 of the timeline's bitmaps.
  SetAllBut(-1);
  const struct {
    const char* what;
    const SS_PhsRgn* adapter;
    int n;
    bool valid, filled;
  } regs[] = {
      {"GPI 99", EFF_GPIRegion_getStrct(), 99, true, true},
      {"GPI 100", EFF_GPIRegion_getStrct(), 100, false, false},
      {"GPI 0", EFF_GPIRegion_getStrct(), 0, false, false},
      {"P-BUS 250", EFF_P2Region_getStrct(), 250, true, true},
      {"P-BUS 251", EFF_P2Region_getStrct(), 251, false, false},
      {"router 50", EFF_RTRRegion_getStrct(), 50, true, false},
      {"router 100", EFF_RTRRegion_getStrct(), 100, false, false},
  };
  // The bitmap is full, so a false for filled comes from the adapter itself. Router register 50 is
  // valid and yet neither filled nor locked: the router does not take its state from the bitmap.
  for (const auto& r : regs) {
    SS_Register v = Reg(r.adapter, r.n);
    EXPECT_EQ(r.valid, SS_Register_isValid(&v)) << r.what;
    EXPECT_EQ(r.filled, SS_Register_isFilled(&v)) << r.what;
    EXPECT_EQ(r.filled, SS_Register_isLocked(&v)) << r.what;
  }
  SetAllBut(98);
  SS_Register gpi99 = Reg(EFF_GPIRegion_getStrct(), 99);
  EXPECT_FALSE(SS_Register_isFilled(&gpi99)) << "GPI 99 reads bit 98";
  SS_Register rtr = Reg(EFF_RTRRegion_getStrct(), 50);
  // The fake would have answered LBL00050, so the empty text shows that the router's label is not
  // the timeline's.
  EXPECT_STREQ("", SS_Register_getLabel(&rtr));
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(EFF_RTRRegion_getStrct()));
  g_curReg = 7;
  EXPECT_EQ(7, SS_PhsRgn_getCurRegNo(EFF_GPIRegion_getStrct()));
  EXPECT_EQ(Words(Sel({49})), Words(g_asked.back()));
}

TEST_F(EffRgnTest, ActivityOfTheAdapters) {
  // 13 is listed as active on purpose: its adapter must still say no, and without asking.
  g_devActive = {3, 11, 13};
  EXPECT_TRUE(SS_PhsRgn_isActive(EFF_DEVRegion_getStrct(11)));
  EXPECT_FALSE(SS_PhsRgn_isActive(EFF_DEVRegion_getStrct(4)));
  g_devAsked.clear();
  EXPECT_FALSE(SS_PhsRgn_isActive(EFF_DEVRegion_getStrct(13))) << "no device port behind timelines 12 to 15";
  EXPECT_TRUE(g_devAsked.empty());

  PHS_REGION_SELECT p;
  SS_PhsRegionSelect_init(&p);
  // Bits 3 and 5 are both set, but the lowest one decides, and the query stops there.
  p.device = static_cast<uint16_t>((1u << 3) | (1u << 5));
  EXPECT_TRUE(EFF_DEVRegion_ISACTIVE(&p));
  EXPECT_EQ(std::vector<int>{3}, g_devAsked) << "the first device only";
  // Only bits 12 to 15 are set, and these have no device port, so no device is left to ask.
  p.device = 0xF000;
  EXPECT_FALSE(EFF_DEVRegion_ISACTIVE(&p));

  // P-BUS follows its own link, whereas GPI and the router are active with no device to ask.
  EXPECT_FALSE(SS_PhsRgn_isActive(EFF_P2Region_getStrct()));
  g_p2Active = true;
  EXPECT_TRUE(SS_PhsRgn_isActive(EFF_P2Region_getStrct()));
  EXPECT_TRUE(SS_PhsRgn_isActive(EFF_GPIRegion_getStrct()));
  EXPECT_TRUE(SS_PhsRgn_isActive(EFF_RTRRegion_getStrct()));
  Snapshot_Links().duv2Apl_checkP2 = nullptr;
  Snapshot_Links().duv2Apl_checkDev = nullptr;
  EXPECT_FALSE(SS_PhsRgn_isActive(EFF_P2Region_getStrct())) << "no device control: not active";
  EXPECT_FALSE(SS_PhsRgn_isActive(EFF_DEVRegion_getStrct(3)));

  // The P-BUS trigger moves the P2 bit.
  EXPECT_EQ(0x0001, Bits(EFF_P2Region_getStrct()).panel);
  // No region is rebuilt here: the trigger is read when the bits are asked for, so the same
  // adapter changes from 0x0001 to 0x8000.
  g_trigger = true;
  EXPECT_EQ(0x8000, Bits(EFF_P2Region_getStrct()).panel);

  // Finalisation leaves the adapters whole: the region table may still hold them.
  EFF_DEVRegion_initStrct();
  EFF_TLMacroRegion_initStrct();
  // Name and bits are read again after the two calls above, because pointers handed out earlier
  // must go on working.
  EXPECT_EQ("DEV1", Name(EFF_DEVRegion_getStrct(0)));
  EXPECT_EQ(0x0004, Bits(EFF_TLMacroRegion_getStrct()).panel);
}

// A wrapper takes name, count, activity and bits from its adapter and hands that adapter out as
// its effect region. The registers are its own and vacant, so the stored state is reached only
// through the adapter.
TEST_F(EffRgnTest, SnapshotSideWrappers) {
  g_devActive = {0, 13};
  // A known current register and a full bitmap make sure that the -1 and the vacant registers
  // below come from the wrappers and not from an empty fake.
  g_curReg = 9;
  SetAllBut(-1);
  const struct {
    const char* what;
    const SS_PhsRgn* wrapper;
    const SS_PhsRgn* adapter;
    std::string name;
    int count;
    bool active;
  } cases[] = {
      {"GPI", SS_GPIRegion_getStrct(), EFF_GPIRegion_getStrct(), "GPI", 100, true},
      {"P2", SS_P2Region_getStrct(), EFF_P2Region_getStrct(), "P2", 251, false},
      {"MCRO", SS_TLMacroRegion_getStrct(), EFF_TLMacroRegion_getStrct(), "MCRO", 100, true},
      {"DEV1", SS_DEVRegion_getStrct(0), EFF_DEVRegion_getStrct(0), "DEV1", 251, true},
      {"DEV14", SS_DEVRegion_getStrct(13), EFF_DEVRegion_getStrct(13), "DEV14", 251, false},
  };
  for (const auto& c : cases) {
    ASSERT_NE(nullptr, c.wrapper) << c.what;
    EXPECT_EQ(c.name, Name(c.wrapper)) << c.what;
    EXPECT_EQ(c.count, SS_PhsRgn_getRegNum(c.wrapper)) << c.what;
    EXPECT_EQ(c.active, SS_PhsRgn_isActive(c.wrapper)) << c.what;
    EXPECT_EQ(c.adapter, SS_PhsRgn_getEffRgn(c.wrapper)) << c.what;
    EXPECT_TRUE(SameBits(c.adapter, c.wrapper)) << c.what;
    EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(c.wrapper)) << c.what;
    EXPECT_EQ(nullptr, SS_PhsRgn_getStoreStat(c.wrapper)) << c.what;
    EXPECT_EQ(nullptr, SS_PhsRgn_getSSEngn(c.wrapper)) << c.what;
    SS_Register v = Reg(c.wrapper, 5);
    EXPECT_FALSE(SS_Register_isValid(&v)) << c.what << ": vacant registers";
    EXPECT_FALSE(SS_Register_isFilled(&v)) << c.what;
  }
  EXPECT_EQ(0, Bits(SS_DEVRegion_getStrct(13)).device) << "DEV14 adds no bits";
  EXPECT_EQ(nullptr, SS_DEVRegion_getStrct(16));
  EXPECT_EQ(nullptr, SS_DEVRegion_getStrct(-1));
}

TEST_F(EffRgnTest, SelectableRegionMasksTheWrappedRegion) {
  g_trigger = true;
  g_p2Active = true;
  SS_SelectableRegionData d1, d2, d3, d4;
  SS_PhsRgn pbus, same, bare, plain;
  // The wrapped P2 region itself has 251 registers and an effect region, so the 10000 and the null
  // below come from the flags. Name, trigger bit and activity still come through from P-BUS.
  SS_SelectableRegion_init(&pbus, &d1, SS_P2Region_getStrct(), 0x1E);
  SS_SelectableRegion_init(&same, &d2, SS_P2Region_getStrct(), 0x01);
  SS_SelectableRegion_init(&bare, &d3, SS_ZVKRegion_getStrct(1, 1), 0x61);
  SS_SelectableRegion_init(&plain, &d4, SS_ZVKRegion_getStrct(1, 1), 0x00);
  EXPECT_EQ("P2", Name(&pbus));
  EXPECT_EQ(10000, SS_PhsRgn_getRegNum(&pbus));
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(&pbus));
  EXPECT_EQ(nullptr, SS_PhsRgn_getStoreStat(&pbus));
  EXPECT_EQ(0x8000, Bits(&pbus).panel) << "adds the P-BUS trigger bit";
  EXPECT_TRUE(SS_PhsRgn_isActive(&pbus));
  SS_Register v = Reg(&pbus, 5);
  EXPECT_FALSE(SS_Register_isValid(&v));
  EXPECT_EQ(nullptr, SS_PhsRgn_getEffRgn(&pbus));
  EXPECT_TRUE(SS_SelectableRegion_isSelectableRegion(&pbus));
  EXPECT_FALSE(SS_SelectableRegion_isSelectableRegion(SS_P2Region_getStrct()));
  // Equality goes by the wrapped region and leaves the flags out: 0x1E and 0x01 over the same P2
  // region are equal.
  EXPECT_TRUE(SS_PhsRgn_equals(&pbus, &same)) << "another selectable over the same region";
  EXPECT_FALSE(SS_PhsRgn_equals(&pbus, &bare));

  // Flags 0x61 over ME1 of host 1: no name, no bits, always active; the rest forwarded.
  EXPECT_EQ("", Name(&bare));
  EXPECT_EQ(0, Bits(&bare).zvk[0].main);
  EXPECT_EQ(100, SS_PhsRgn_getRegNum(&bare));
  EXPECT_EQ(SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 1)), SS_PhsRgn_getStoreStat(&bare));
  // With every host down, the two regions over ME1 part: flags 0x61 keep one active, while flags
  // 0x00 pass the wrapped region's answer through.
  Snapshot_Links().duvApl_checkHost = [](int) { return 0; };
  EXPECT_TRUE(SS_PhsRgn_isActive(&bare));
  EXPECT_FALSE(SS_PhsRgn_isActive(&plain)) << "forwarded: the switcher is down";
  EXPECT_EQ(0x0002, Bits(&plain).zvk[0].main);
  EXPECT_EQ("<ZVK1>ME1(P)", Name(&plain));
}

// The region table's shared groups hold the wrappers and adapters.
TEST_F(EffRgnTest, RegionTableHoldsTheTimelinesMemories) {
  // Gives the first physical region that the table holds for a logical id in a mode, which for a
  // group of several is the one with the lowest timeline number.
  const auto first = [](int id, int mode) {
    const NU_GlblMode m = NU_GlblMode_make(mode);
    return SS_Region_getPhsRgn(id, &m);
  };
  EXPECT_EQ(SS_GPIRegion_getStrct(), first(49, NU_GLBL_SNAPSHOT));
  EXPECT_EQ(EFF_GPIRegion_getStrct(), first(49, NU_GLBL_EFFECT));
  EXPECT_EQ(SS_GPIRegion_getStrct(), first(49, NU_GLBL_SHOTBOX)) << "modes 2-4 take GPI's snapshot region";
  EXPECT_EQ(EFF_P2Region_getStrct(), first(48, NU_GLBL_SHOTBOX)) << "but P-BUS's effect adapter";
  EXPECT_EQ(SS_P2Region_getStrct(), first(48, NU_GLBL_SNAPSHOT));
  EXPECT_EQ(SS_TLMacroRegion_getStrct(), first(52, NU_GLBL_SNAPSHOT));
  EXPECT_EQ(EFF_TLMacroRegion_getStrct(), first(52, NU_GLBL_EFFECT));
  EXPECT_EQ(EFF_RTRRegion_getStrct(), first(50, NU_GLBL_EFFECT));
  EXPECT_EQ(ZvkEffect(1, 1), first(0, NU_GLBL_EFFECT)) << "ME1's effect group holds its effect region";
  EXPECT_EQ(DmeEffect(3, 0), first(20, NU_GLBL_EFFECT));
  EXPECT_TRUE(SS_Region_isReferable(48));

  // The table is not rebuilt after this, so the trigger is looked at on each lookup of id 48. With
  // it on, the lookup gives a selectable region in place of the wrapper or adapter found above.
  g_trigger = true;
  for (int mode : {NU_GLBL_SNAPSHOT, NU_GLBL_EFFECT, NU_GLBL_MACRO}) {
    const SS_PhsRgn* r = first(48, mode);
    ASSERT_TRUE(SS_SelectableRegion_isSelectableRegion(r)) << mode;
    EXPECT_EQ("P2", Name(r));
    EXPECT_EQ(10000, SS_PhsRgn_getRegNum(r));
    EXPECT_EQ(0x8000, Bits(r).panel);
  }
  EXPECT_FALSE(SS_Region_isReferable(48)) << "a selectable region is never a reference";

  // Device timelines 0 and 5 on DEV3 (id 34).
  g_assigned[0] = 34;
  g_assigned[5] = 34;
  SS_RgnTbl_updateDevRgn();
  const NU_GlblMode ss = NU_GlblMode_make(NU_GLBL_SNAPSHOT), eff = NU_GlblMode_make(NU_GLBL_EFFECT);
  std::vector<std::string> names, effNames;
  SS_PhsRgnPtr it;
  // The walk ends when the pointer yields null; the group lists its regions in order of timeline
  // number.
  for (SS_PhsRgnGrp_top(SS_Region_getPhsRgnGrp(34, &ss), &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
       SS_PhsRgnPtr_next(&it))
    names.push_back(Name(r));
  EXPECT_EQ((std::vector<std::string>{"DEV1", "DEV6"}), names);
  EXPECT_EQ(SS_DEVRegion_getStrct(0), first(34, NU_GLBL_SNAPSHOT));
  EXPECT_EQ(EFF_DEVRegion_getStrct(0), first(34, NU_GLBL_EFFECT));
  for (SS_PhsRgnGrp_top(SS_Region_getPhsRgnGrp(34, &eff), &it); const SS_PhsRgn* r = SS_PhsRgnPtr_get(&it);
       SS_PhsRgnPtr_next(&it))
    effNames.push_back(Name(r));
  EXPECT_EQ(names, effNames);
  // Device timeline 5 is word 50 bit 5: the logical DEV3.
  PHS_REGION_SELECT p;
  SS_PhsRegionSelect_init(&p);
  p.device = static_cast<uint16_t>(1u << 5);
  REGION_SELECT sel;
  // The way back from physical to logical follows the same assignment: bit 5 leads to id 34
  // because timeline 5 was given to DEV3 above.
  cvtPhsToLog(&p, &sel);
  EXPECT_EQ(Words(Sel({34})), Words(sel));
}

TEST_F(EffRgnTest, SelectionChangesArePostedToTheTimeline) {
  const REGION_SELECT s = Sel({0, 20});
  SS_EffectRegion_rgnSelChanged(&s);
  ASSERT_EQ(1u, g_posted.size());
  EXPECT_EQ(Words(s), Words(g_posted[0]));
  // Without the link the change is dropped quietly, so the count of posted sets stays at one.
  Snapshot_Links().TLKF_SendRegionSel = nullptr;
  SS_EffectRegion_rgnSelChanged(&s);  // nothing to post to
  EXPECT_EQ(1u, g_posted.size());
}

}  // namespace
