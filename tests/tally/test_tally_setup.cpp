#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cstring>
#include <vector>

#include "pnu_x_xpt_tly/tly_links.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/tally_ident.h"
#include "tally/tally_install.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/gpi_setup.h"
#include "tally/tally_menu.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"
#include "tally/gpi_trigger.h"

using namespace tally_setup;

namespace {

bool g_qwnet = false;
uint32_t g_own_ip = 1;

class TallySetup : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.assign(setup_layout::kMasterSize, 0);
    saved_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    tallySetup_ResetForTest();
    tallyMaster_ResetForTest();
    g_qwnet = false;
    g_own_ip = 1;
    Rlnk_Slots().SysConfQWNet_isEnable = [] { return g_qwnet; };
    SetupLinks_Get().duvApl_getIpAddr = [] { return g_own_ip; };
  }
  void TearDown() override {
    SetupMasterPanel = saved_;
    Rlnk_SlotsResetForTest();
    Tally_LinksResetForTest();
    SetupLinks_ResetForTest();
    SetupFactory_ResetForTest();
  }
  uint8_t* payload() { return master_.data() + setup_layout::kTallyOff + setup_layout::kHeaderSize; }
  uint32_t validity() {
    const uint8_t* w = master_.data() + setup_layout::kTallyOff + 4;
    return static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16 | w[3] << 24);
  }
  // Switcher sw: level, counts, offsets.
  void Switcher(int sw, uint16_t level, uint16_t src, uint16_t dst, uint16_t src_off, uint16_t dst_off) {
    fldata_set16(sw ? 8 : 2, level);
    fldata_set16(sw ? 10 : 4, src);
    fldata_set16(sw ? 12 : 6, dst);
    fldata_set16(sw ? 20 : 16, src_off);
    fldata_set16(sw ? 18 : 14, dst_off);
    fldata_ptr_set();
  }
  std::vector<uint8_t> master_;
  uint8_t* saved_ = nullptr;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Runs `read` over and over on a second thread while `apply(i)` runs here
// for i = 0..199, each time until the reader has read twice since.
template <typename Read, typename Apply>
void ReadWhileApplying(Read read, Apply apply) {
  std::atomic<int> reads{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      read();
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) {
    apply(i);
    const int seen = reads.load();
    while (reads.load() < seen + 2) std::this_thread::yield();
  }
  stop = true;
  reader.join();
}

TEST_F(TallySetup, WidthTypesAndValidity) {
  struct Case {
    const char* what;
    uint16_t level, src, dst, src_off, dst_off;
    bool qwnet;
    int src_type;
    uint8_t valid;
  };
  const Case cases[] = {
      {"well set", 1, 128, 128, 0, 0, false, 0, 1},
      {"source count 200", 1, 200, 128, 0, 0, false, -1, 0},
      {"type 5 widths", 2, 274, 254, 0, 100, false, 5, 1},
      {"offset 1000 + 128 without the network", 1, 128, 128, 1000, 0, false, 0, 0},
      {"offset 1000 + 128 with the network", 1, 128, 128, 1000, 0, true, 0, 1},
      {"offset 896 + 128 fits", 1, 128, 128, 896, 896, false, 0, 1},
      {"level 9", 9, 128, 128, 0, 0, false, 0, 0},
      {"level 0", 0, 128, 128, 0, 0, false, 0, 0},
      {"source offset unset", 1, 128, 128, 0xFFFF, 0, false, 0, 0},
      {"destination offset unset", 1, 128, 128, 0, 0xFFFF, false, 0, 0},
  };
  for (const Case& c : cases) {
    tallySetup_ResetForTest();
    tallyZvkID[0] = 0;
    g_qwnet = c.qwnet;
    Switcher(0, c.level, c.src, c.dst, c.src_off, c.dst_off);
    SwerValidityCheck(0);
    EXPECT_EQ(fldata_get_src_width_type(0), c.src_type) << c.what;
    EXPECT_EQ(Swer_Validity[0], c.valid) << c.what;
  }
}

TEST_F(TallySetup, RememberedSwitcherId) {
  Switcher(0, 1, 128, 128, 0, 0);
  Switcher(1, 2, 128, 128, 0, 0);
  // Both unknown: A takes unit 0, B unit 1.
  tallyZvkID[0] = 0, tallyZvkID[1] = 1;
  SwerValidityCheck(0);
  EXPECT_EQ(Swer_Validity[0], 1);
  EXPECT_EQ(Swer_Validity[1], 1);
  // Swapped: the new ids are the other switcher's, so they are taken.
  tallyZvkID[0] = 1, tallyZvkID[1] = 0;
  SwerValidityCheck(0);
  EXPECT_EQ(Swer_Validity[0], 1);
  EXPECT_EQ(Swer_Validity[1], 1);
  // A gone, keep_unset 0: A keeps its remembered id and stays valid.
  tallyZvkID[0] = 0xFF;
  SwerValidityCheck(0);
  EXPECT_EQ(Swer_Validity[0], 1);
  // keep_unset 1: A forgets its id and is invalid.
  SwerValidityCheck(1);
  EXPECT_EQ(Swer_Validity[0], 0);
  // A remembered id that is neither unset nor the other's is kept over a
  // new one; the new id does not make it invalid.
  tallyZvkID[0] = 1;
  SwerValidityCheck(0);
  tallyZvkID[0] = 0, tallyZvkID[1] = 0xFF;
  SwerValidityCheck(0);
  EXPECT_EQ(Swer_Validity[0], 1);
}

TEST_F(TallySetup, GpiBitAssignment) {
  const struct {
    uint8_t code, mask;
  } cases[] = {{0x25, 0x7E}, {0x0B, 0xF0}, {0x00, 0x00}, {0x01, 0x0F}, {0xA4, 0x81}, {0xB0, 0xF0}, {0xC1, 0x0F}};
  for (const auto& c : cases) {
    fldata[kGpiCode] = c.code;
    tally_set_configure_mode = TSC_GPI_BITS;
    tallySetup_configure();
    EXPECT_EQ(tallygp_bit_assign, c.mask) << std::hex << int(c.code);
    EXPECT_EQ(tally_set_configure_mode, 0);
  }
}

TEST_F(TallySetup, ConfigureDerivedTables) {
  tallyZvkID[0] = 0;
  Switcher(0, 2, 128, 128, 0, 10);          // A destinations: 1034 .. 1161
  Switcher(1, 1, 128, 128, 0xFFFF, 0xFFFF);
  // External boxes 0 (count 4), 1 (no first output), 2 (count 3), 3.
  auto box = [](int b, uint16_t level, uint16_t count, uint16_t first, uint16_t number, uint16_t enabled) {
    const size_t o = b < 4 ? kBoxes0 + b * 12 : kBoxes4 + (b - 4) * 12;
    const uint16_t f[6] = {level, count, 1, first, number, enabled};
    for (int i = 0; i < 6; ++i) fldata_set16(o + 2 * i, f[i]);
  };
  for (int b = 0; b < kBoxes; ++b) box(b, 0xFFFF, 8, 0xFFFF, 0xFFFF, 0);
  box(0, 1, 4, 20, 30, 1);
  box(1, 1, 5, 0xFFFF, 31, 1);
  box(2, 1, 3, 40, 32, 1);
  box(3, 2, 2, 50, 33, 1);
  // Copy entries 5 and 9.
  for (int i = 0; i < 1024; ++i) fldata_set16(kCopy + 4 * i, 0xFFFF), fldata_set16(kCopy + 4 * i + 2, 0xFFFF);
  fldata_set16(kCopy + 4 * 5, 100), fldata_set16(kCopy + 4 * 5 + 2, 200);
  fldata_set16(kCopy + 4 * 9, 101), fldata_set16(kCopy + 4 * 9 + 2, 201);
  // Enable records: a duplicate address, one inside A's destinations, one unset, one type 17.
  auto rec = [](int r, uint8_t type, uint16_t addr, uint16_t gpi, uint8_t dcu) {
    uint8_t* p = fldata + kEnableRec + r * 8;
    p[0] = type;
    p[2] = addr & 0xFF, p[3] = addr >> 8, p[4] = gpi & 0xFF, p[5] = gpi >> 8, p[6] = dcu;
  };
  for (int r = 0; r < kEnableRecords; ++r) rec(r, 0, 0xFFFF, 0xFFFF, 0);
  rec(0, 1, 7, 3, 1);
  rec(1, 2, 7, 0x00FF, 0);
  rec(2, 3, 1040, 0xFFFF, 0);  // a destination of A
  rec(3, 17, 9, 0xFFFF, 0);
  rec(4, 5, 0xFFFF, 12, 1);    // unset address: normalised
  // Parallel outputs: DCU 0 outputs 3 and 7, DCU 3 output 0.
  for (int d = 0; d < 2; ++d)
    for (int n = 0; n < kOutputs; ++n) fldata_set16(kParout + d * 3240 + n * 10 + 2, 0xFFFF);
  for (int n = 0; n < 2 * kOutputs; ++n) fldata_parout_inf_34[n * 10 + 2] = fldata_parout_inf_34[n * 10 + 3] = 0xFF;
  fldata_set16(kParout + 3 * 10 + 2, 500), fldata_set16(kParout + 3 * 10 + 8, 3);
  fldata_set16(kParout + 7 * 10 + 2, 501), fldata_set16(kParout + 7 * 10 + 8, 7);
  fldata_parout_inf_34[3240 + 2] = 0x34, fldata_parout_inf_34[3240 + 3] = 0x12;

  tallySetDataSram_flg = 1;
  tallySetup_configure();

  EXPECT_EQ(wkswerA_offsetd, 1034);
  EXPECT_EQ(wkswerA_offsets, 1024);
  EXPECT_EQ(wkswerB_offsetd, 0xFFFF);
  EXPECT_EQ(sw_level_bit[0], 0x02);
  EXPECT_EQ(sw_level_bit[1], 0x01);
  // Boxes: first enable bits 0, -, 4, 7.
  EXPECT_EQ(tallyExtBox[0].box_address, 30);
  EXPECT_EQ(tallyExtBox[0].first_output, 20);
  EXPECT_EQ(tallyExtBox[0].first_bit, 0);
  EXPECT_EQ(tallyExtBox[1].box_address, 0xFFFF);
  EXPECT_EQ(tallyExtBox[2].first_bit, 4);
  EXPECT_EQ(tallyExtBox[3].box_address, 1024 + 33);
  EXPECT_EQ(tallyExtBox[3].first_bit, 7);
  // Copy table packed.
  EXPECT_EQ(tallydata_copy[0][0], 100);
  EXPECT_EQ(tallydata_copy[0][1], 200);
  EXPECT_EQ(tallydata_copy[1][0], 101);
  EXPECT_EQ(tallydata_copy[2][0], 0xFFFF);
  EXPECT_EQ(tallydata_copy[2][1], 0xFFFF);
  // Enable-number list: address 7 once, 1040 is A's, 9 (a type no table
  // takes) still listed; then unset.
  EXPECT_EQ(slow_set_counter, 2);
  EXPECT_EQ(fldata_get16(kEnableList), 7);
  EXPECT_EQ(fldata_get16(kEnableList + 2), 9);
  EXPECT_EQ(fldata_get16(kEnableList + 4), 0xFFFF);
  EXPECT_EQ(swcherA_set_counter, 86);
  EXPECT_EQ(swcherB_set_counter, 0);
  // Enable tables: type 1 {7, 3, 1}, type 2 {7, 0xFF, 0}, type 3 {1040}.
  EXPECT_EQ(fldata[kOddCount], 1);
  EXPECT_EQ(fldata_get16(kOddTable), 7);
  EXPECT_EQ(fldata_get16(kOddTable + 2), 3);
  EXPECT_EQ(fldata_get16(kOddTable + 4), 1);
  EXPECT_EQ(fldata[kEvenCount], 1);
  EXPECT_EQ(fldata_get16(kEvenTable + 2), 0x00FF);
  EXPECT_EQ(fldata[kOddCount + 1], 1);
  EXPECT_EQ(fldata[kOddCount + 2], 0);        // type 5 record was unset
  EXPECT_EQ(fldata[kEnableRec + 4 * 8], 0);   // normalised to type 0
  EXPECT_EQ(fldata_get16(kEnableRec + 4 * 8 + 4), 0xFFFF);
  // Parallel outputs packed per DCU.
  EXPECT_EQ(wk_parout_inf[0][0].address, 500);
  EXPECT_EQ(wk_parout_inf[0][1].output, 7);
  EXPECT_EQ(wk_parout_inf[0][2].address, 0xFFFF);
  EXPECT_EQ(wk_parout_inf[1][0].address, 0xFFFF);
  EXPECT_EQ(wk_parout_inf[3][0].address, 0x1234);
  EXPECT_EQ(Swer_Validity[0], 1);
  EXPECT_EQ(tallySetDataSram_flg, 0);
  EXPECT_EQ(setup_check, 1);
  // Nothing was received from the menu: nothing written back.
  EXPECT_EQ(validity(), 0u);
}

TEST_F(TallySetup, GuardedWriteBack) {
  static TallySetup_GuardedWriteBack_Test* self;
  static uint32_t during;
  self = this;
  during = 0;
  tallySetup_SetWriteHookForTest([] { during = self->validity(); });
  fldata[100] = 0xAB;
  fldata_parout_inf_34[5] = 0xCD;
  tallysetup_receive = 1;
  tally_set_configure_mode = TSC_COPY;
  tallySetup_configure();
  tallySetup_WriteDue();  // as the Tally pass, once it let go of the image lock
  EXPECT_EQ(during, 0x506D0000u);
  EXPECT_EQ(validity(), 0x506D6763u);
  EXPECT_EQ(payload()[100], 0xAB);
  EXPECT_EQ(payload()[kPayParout34 + 5], 0xCD);
}

// Whether another thread (a field thread) could take `mu` now.
template <typename M>
bool FreeElsewhere(M& mu) {
  bool free = false;
  std::thread t([&] {
    if (mu.try_lock()) {
      free = true;
      mu.unlock();
    }
  });
  t.join();
  return free;
}
std::atomic<int> g_syncs{0}, g_syncs_held{0};
void CountSync(const void*, size_t) {
  ++g_syncs;
  if (!FreeElsewhere(tallySetup_ImageLock()) || !FreeElsewhere(gpiSetup_Lock())) ++g_syncs_held;
}

// Every write of a setup section the tally makes flushes with neither
// the image lock nor the GPI setup lock held (the Tally pass and the
// menu's items take them every field), and leaves the section marked
// valid; each flushed at least once.
TEST_F(TallySetup, SectionFlushesRunOutsideTheImageAndGpiLocks) {
  struct Case {
    const char* what;
    void (*write)();
    size_t section;
  };
  const Case cases[] = {
      {"Tally pass applying the menu's setup",
       [] {
         tallysetup_flg = 1;
         tallysetup_timer = 1;
         tallysetup_receive = 1;
         Tally_Pass();
       },
       setup_layout::kTallyOff},
      {"tally setup file load",
       [] {
         std::vector<uint8_t> file(kFileHead + kFileData, 0);
         ASSERT_EQ(1, tallySetup_TallySetupDataSet(file.size(), file.data()));
       },
       setup_layout::kTallyOff},
      {"router names file load",
       [] {
         std::vector<uint8_t> names(2 * kNameBytes + 2, 0);
         names[kNameBytes] = names[kNameBytes + 1] = 2;
         ASSERT_EQ(1, tallySetup_DescriptNameDataSet(names.size(), names.data()));
       },
       kNameHeader},
      {"menu's alias group",
       [] {
         const uint8_t msg[] = {0x83, 0x00, 3};
         tallyStupCmd_decode(sizeof msg, msg);
       },
       kNameHeader},
      {"menu's GPI input use",
       [] {
         const uint8_t msg[] = {0xA0, 0x00, 1, 1};
         tallyStupCmd_decode(sizeof msg, msg);
       },
       setup_layout::kTallyOff},
  };
  Setup_SetSyncHook(CountSync);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_syncs = g_syncs_held = 0;
    c.write();
    EXPECT_GT(g_syncs.load(), 0);
    EXPECT_EQ(0, g_syncs_held.load());
    EXPECT_EQ(0x506D6763u, SetupHeader_GetMagic0(master_.data() + c.section));
  }
  Setup_SetSyncHook(nullptr);
}

// What the crosspoint tallies read of the tally setup through the
// installer: the name ids, a name set's destinations and the wiring.
TEST_F(TallySetup, CrosspointTallyReadsThroughTheInstaller) {
  Tally_InstallHooks();
  XptTlyLinks& xt = XptTly_Links();
  ASSERT_TRUE(xt.tallyZvkIDforName && xt.fldataSW_dest && xt.fldata_wiring);
  tallyZvkIDforName[0] = 1;
  tallyZvkIDforName[1] = 0;
  uint8_t ids[2] = {7, 7};
  xt.tallyZvkIDforName(ids);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 0);
  tallyZvkIDforName[0] = tallyZvkIDforName[1] = 255;

  // Destination counts 138 and 128 are width types 1 and 0; 99 has none.
  struct Case {
    int set;
    uint16_t dst_count, dst_offset;
    bool ok;
    int offset, width;
  } cases[] = {
      {0, 138, 0x0100, true, 0x0100, 1},
      {1, 128, 0x0000, true, 0, 0},
      {1, 128, 0xFFFF, false, -1, -1},  // no destinations
      {0, 99, 0x0100, false, -1, -1},   // no width type
  };
  for (const Case& c : cases) {
    Switcher(c.set, 1, 128, c.dst_count, 0, c.dst_offset);
    tallySetup_configure();  // applied on the Tally thread
    int offset = -1, width = -1;
    EXPECT_EQ(xt.fldataSW_dest(c.set, &offset, &width), c.ok) << c.set << " " << c.dst_count;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset) << c.set;
      EXPECT_EQ(width, c.width) << c.set;
    }
  }
  int offset = 0, width = 0;
  EXPECT_FALSE(xt.fldataSW_dest(2, &offset, &width));
  EXPECT_FALSE(xt.fldataSW_dest(-1, &offset, &width));

  // 8,192 wiring entries from their place in the image; outside, the end mark.
  const int before = xt.fldata_wiring(0);
  ASSERT_NE(before, 0x0801);
  fldata_set16(kWiring, 0x0801);
  fldata_set16(kWiring + 2 * 8191, 0x1234);
  EXPECT_EQ(xt.fldata_wiring(0), before);  // not applied yet
  tallySetup_configure();
  EXPECT_EQ(xt.fldata_wiring(0), 0x0801);
  EXPECT_EQ(xt.fldata_wiring(8191), 0x1234);
  EXPECT_EQ(xt.fldata_wiring(8192), 0xFFFF);
  EXPECT_EQ(xt.fldata_wiring(-1), 0xFFFF);
  XptTly_LinksResetForTest();
}

// What the router bus reads of the tally setup through the installer:
// each position's level bit, router offsets and widths, the master flag;
// and the end of a name collection reaches the description names.
TEST_F(TallySetup, RouterBusReadsThroughTheInstaller) {
  Tally_InstallHooks();
  RlnkSlots& rs = Rlnk_Slots();
  ASSERT_TRUE(rs.rlnkTallyFacts);
  EXPECT_EQ(rs.tallySetup_SRAMfromDescriptName, &tallySetup_SRAMfromDescriptName);
  EXPECT_EQ(rs.tallySetup_DescriptNamefromSRAM, &tallySetup_DescriptNamefromSRAM);
  Switcher(0, 3, 138, 128, 0x0010, 0x0100);
  Switcher(1, 8, 128, 138, 0xFFFF, 0x0200);
  tally_set_configure_mode = TSC_LAYOUT;
  tallySetup_configure();
  struct Case {
    uint8_t master;
  } cases[] = {{0}, {1}};
  for (const Case& c : cases) {
    tallymaster_flg = c.master;
    RlnkTallyFacts f{};
    memset(&f, 0x5A, sizeof f);
    ASSERT_TRUE(rs.rlnkTallyFacts(&f));
    EXPECT_EQ(f.sw_level_bit[0], 0x04);
    EXPECT_EQ(f.sw_level_bit[1], 0x80);
    EXPECT_EQ(f.src_offset[0], 0x0010);
    EXPECT_EQ(f.src_width[0], 138);
    EXPECT_EQ(f.dst_offset[0], 0x0100);
    EXPECT_EQ(f.dst_width[0], 128);
    EXPECT_EQ(f.src_offset[1], 0xFFFF);
    EXPECT_EQ(f.src_width[1], 128);
    EXPECT_EQ(f.dst_offset[1], 0x0200);
    EXPECT_EQ(f.dst_width[1], 138);
    EXPECT_EQ(f.mtx_level_bit_all, 0);
    EXPECT_EQ(f.mtx_src_offset, 0xFFFF);
    EXPECT_EQ(f.mtx_dest_offset, 0xFFFF);
    EXPECT_EQ(f.tally_master, c.master);
  }
  tallymaster_flg = 0;
  EXPECT_FALSE(rs.rlnkTallyFacts(nullptr));
  // A setup written but not yet applied is not what the bus reads.
  Switcher(0, 1, 128, 128, 0x0020, 0x0300);
  RlnkTallyFacts f{};
  ASSERT_TRUE(rs.rlnkTallyFacts(&f));
  EXPECT_EQ(f.sw_level_bit[0], 0x04);
  EXPECT_EQ(f.src_offset[0], 0x0010);
  EXPECT_EQ(f.dst_offset[0], 0x0100);
  tally_set_configure_mode = TSC_LAYOUT;
  tallySetup_configure();
  ASSERT_TRUE(rs.rlnkTallyFacts(&f));
  EXPECT_EQ(f.sw_level_bit[0], 0x01);
  EXPECT_EQ(f.src_offset[0], 0x0020);
  EXPECT_EQ(f.dst_offset[0], 0x0300);
}

// "Rlnk" reads the router wiring while the Tally thread applies setups:
// every read answers one applied setup whole.
TEST_F(TallySetup, RouterBusReadsWhileASetupIsApplied) {
  Tally_InstallHooks();
  RlnkSlots& rs = Rlnk_Slots();
  struct Setup {
    uint16_t level, src_off, dst_off;
    uint8_t bit;
  };
  constexpr Setup kSetups[2] = {{2, 0x0010, 0x0100, 0x02}, {6, 0x0020, 0x0200, 0x20}};
  Switcher(0, kSetups[0].level, 128, 138, kSetups[0].src_off, kSetups[0].dst_off);
  tally_set_configure_mode = TSC_LAYOUT;
  tallySetup_configure();
  std::atomic<bool> torn{false};
  ReadWhileApplying(
      [&] {
        RlnkTallyFacts f{};
        const bool ok = rs.rlnkTallyFacts(&f);
        bool whole = false;
        for (const Setup& s : kSetups)
          whole = whole || (f.sw_level_bit[0] == s.bit && f.src_offset[0] == s.src_off &&
                            f.dst_offset[0] == s.dst_off && f.src_width[0] == 128 && f.dst_width[0] == 138);
        if (!ok || !whole) torn = true;
      },
      [&](int i) {
        const Setup& s = kSetups[(i + 1) & 1];
        Switcher(0, s.level, 128, 138, s.src_off, s.dst_off);
        tally_set_configure_mode = TSC_LAYOUT;
        tallySetup_configure();
      });
  EXPECT_FALSE(torn.load());
  RlnkTallyFacts f{};
  ASSERT_TRUE(rs.rlnkTallyFacts(&f));
  EXPECT_EQ(f.dst_offset[0], 0x0100);
}

// The crosspoint tallies read from their own thread while the Tally
// thread applies setups: every read answers a whole applied value.
TEST_F(TallySetup, CrosspointTallyReadsWhileASetupIsApplied) {
  Tally_InstallHooks();
  XptTlyLinks& xt = XptTly_Links();
  std::atomic<bool> torn{false};
  // What the reader may see before the first setup below is applied.
  const int w0 = xt.fldata_wiring(100);
  int off0 = -1, width0 = -1;
  if (!xt.fldataSW_dest(0, &off0, &width0)) off0 = -1;
  ReadWhileApplying(
      [&] {
        const int w = xt.fldata_wiring(100);
        int offset = 0, width = 0;
        const bool ok = xt.fldataSW_dest(0, &offset, &width);
        if ((w != 0x0111 && w != 0x0222 && w != w0) || (ok && offset != 0x10 && offset != 0x20 && offset != off0))
          torn = true;
      },
      [&](int i) {
        const bool odd = i & 1;
        Switcher(0, 1, 128, 128, 0, odd ? 0x20 : 0x10);
        fldata_set16(kWiring + 200, odd ? 0x0222 : 0x0111);
        tallySetup_configure();
      });
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(xt.fldata_wiring(100), 0x0222);
  XptTly_LinksResetForTest();
}

TEST_F(TallySetup, FileImage) {
  // A payload of known bytes, and file images of both layouts.
  for (size_t i = 0; i < kFileData; ++i) payload()[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> before(payload(), payload() + kFileData);
  std::vector<uint8_t> file(kFileHead + kFileData);
  for (size_t i = 0; i < kFileData; ++i) file[kFileHead + i] = static_cast<uint8_t>(i * 13 + 5);
  // Keep what adjustTallySetup and the masters normalise as it stands.
  auto settle = [&](std::vector<uint8_t>& f, size_t shift_from, size_t shift) {
    auto at = [&](size_t payload_off) -> uint8_t* {
      return &f[kFileHead + payload_off + (payload_off >= shift_from ? shift : 0)];
    };
    at(kPreXpt)[0] = 1, at(kPreXpt)[1] = 0;
    for (int b = 0; b < kBoxes; ++b) {
      const size_t o = b < 4 ? kBoxes0 + b * 12 : kBoxes4 + (b - 4) * 12;
      at(o + 2)[0] = 8, at(o + 2)[1] = 0, at(o + 4)[0] = 1, at(o + 4)[1] = 0, at(o + 10)[0] = 0, at(o + 10)[1] = 0;
    }
    for (int k = 0; k < 3; ++k) at(kPayGpiMaster + k)[0] = 1;
    at(kPayGpiMaster + 3)[0] = static_cast<uint8_t>(g_own_ip);
    for (int l = 0; l < kSerialLines; ++l) at(kPaySerKind + 4 * l)[0] = 0, at(kPaySerSize + l)[0] = 0;
    // No GPI port is taken by a tally, so the GPI port maps keep their
    // triggers; the map's "tally" and "unused" marks read as free.
    for (int e = 0; e < tally_setup::kEnableRecords; ++e) at(tally_setup::kEnableRec + e * 8 + 2)[0] = 0xFF, at(tally_setup::kEnableRec + e * 8 + 3)[0] = 0xFF;
    for (int o = 0; o < 2 * 324; ++o) at(tally_setup::kParout + o * tally_setup::kParoutRec)[0] = 0;
    for (size_t m = gpi_setup::kInMap; m < gpi_setup::kInRec; ++m)
      if (*at(m) == 0 || *at(m) == gpi_setup::kUseTallyIn || *at(m) == gpi_setup::kUseTallyBox) *at(m) = gpi_setup::kUseFree;
  };
  settle(file, kFileData, 0);

  ASSERT_EQ(tallySetup_TallySetupDataSet(file.size(), file.data()), 1);
  EXPECT_EQ(std::memcmp(payload(), file.data() + kFileHead, kFileRestored), 0);
  EXPECT_EQ(std::memcmp(payload() + kFileRestored, before.data() + kFileRestored, kFileData - kFileRestored), 0);
  EXPECT_EQ(validity(), 0x506D6763u);
  EXPECT_EQ(tally_set_configure_mode, 123);
  EXPECT_EQ(tallysetup_timer, 100);
  EXPECT_EQ(tallysetupWrite_flag, 1);
  EXPECT_EQ(fldata[1234], file[kFileHead + 1234]);
  // Generated right after: the loaded bytes, then the payload's own tail.
  std::vector<uint8_t> gen(kFileData);
  tallySetup_TallySetupDataGen(gen.data());
  EXPECT_EQ(std::memcmp(gen.data(), file.data() + kFileHead, kFileRestored), 0);
  EXPECT_EQ(std::memcmp(gen.data() + kFileRestored, before.data() + kFileRestored, kFileData - kFileRestored), 0);

  // Version "12.02": 128 bytes at data offset 40,408 are dropped.
  std::vector<uint8_t> old(kFileHead + kFileData);
  for (size_t i = 0; i < kFileData; ++i) old[kFileHead + i] = static_cast<uint8_t>(i * 3 + 11);
  std::memcpy(old.data() + 76, "12.02", 5);
  settle(old, 40408, 128);
  ASSERT_EQ(tallySetup_TallySetupDataSet(old.size(), old.data()), 1);
  EXPECT_EQ(std::memcmp(payload(), old.data() + kFileHead, 40408), 0);
  EXPECT_EQ(std::memcmp(payload() + 40408, old.data() + kFileHead + 40536, kFileData - 40536), 0);

  // A short image is refused and changes nothing.
  std::vector<uint8_t> now(payload(), payload() + kFileData);
  EXPECT_EQ(tallySetup_TallySetupDataSet(kFileHead + kFileData - 1, file.data()), 0);
  EXPECT_EQ(tallySetup_TallySetupDataSet(64, file.data()), 0);
  EXPECT_EQ(std::memcmp(payload(), now.data(), kFileData), 0);
}

TEST_F(TallySetup, DescriptionNames) {
  static std::vector<uint8_t> groups[8];
  static std::vector<uint8_t> table;
  for (auto& g : groups) g.assign(kNameBytes, 0);
  table.assign(kNameBytes, 0);
  SetupLinks_Get().Get_p_aliasNameData = [](int g) { return g >= 0 && g < 8 ? groups[g].data() : nullptr; };
  Tally_Links().Get_p_descript = [] { return table.data(); };
  std::vector<uint8_t> data(2 * kNameBytes + 2, 0);
  std::memset(data.data(), 'a', kNameBytes);
  data[kNameBytes] = 3;      // alias group
  data[kNameBytes + 1] = 3;  // selected group
  std::memset(data.data() + kNameBytes + 2, 'c', 16);  // only source name 0 of group 3
  ASSERT_EQ(tallySetup_DescriptNameDataSet(data.size(), data.data()), 1);
  EXPECT_EQ(groups[0][100], 'a');
  EXPECT_EQ(groups[3][0], 'c');
  // Group 3 is in use: its names, the empty ones filled from group 0.
  EXPECT_EQ(table[0], 'c');
  EXPECT_EQ(table[16], 'a');
  std::vector<uint8_t> gen(2 * kNameBytes + 2);
  tallySetup_DescriptNameDataGen(gen.data());
  EXPECT_EQ(gen[kNameBytes], 3);
  EXPECT_EQ(gen[kNameBytes + 2], 'c');

  // One byte past group 0: the group bytes are not both there and are
  // left as they are.
  groups[3][0] = 'x';
  data[kNameBytes] = 5;
  ASSERT_EQ(tallySetup_DescriptNameDataSet(kNameBytes + 1, data.data()), 1);
  EXPECT_EQ(master_[kAliasSelected], 3);
  EXPECT_EQ(groups[3][0], 'x');
  // The two group bytes and nothing after them: the group is selected, no
  // names are copied.
  data[kNameBytes] = 2, data[kNameBytes + 1] = 4;
  ASSERT_EQ(tallySetup_DescriptNameDataSet(kNameBytes + 2, data.data()), 1);
  EXPECT_EQ(master_[kAliasSelected], 4);
  EXPECT_EQ(groups[4][0], 0);
}

// The router-bus thread writes the alias name tables under the names'
// lock: a router setup load writes them under it too.  Every time the
// load reaches a table, another thread finds the lock taken.
TEST_F(TallySetup, DescriptionNamesAreLoadedUnderTheNamesLock) {
  static std::vector<uint8_t> groups[8];
  static std::vector<bool> held;
  for (auto& g : groups) g.assign(kNameBytes, 0);
  held.clear();
  SetupLinks_Get().Get_p_aliasNameData = [](int g) {
    bool taken = false;
    std::thread([&] {
      std::unique_lock<std::mutex> probe(rlnkName_Mutex(), std::try_to_lock);
      taken = !probe.owns_lock();
    }).join();
    held.push_back(taken);
    return g >= 0 && g < 8 ? groups[g].data() : nullptr;
  };
  std::vector<uint8_t> data(2 * kNameBytes + 2, 0);
  std::memset(data.data(), 'a', kNameBytes);
  data[kNameBytes] = 5, data[kNameBytes + 1] = 5;
  std::memset(data.data() + kNameBytes + 2, 'e', kNameBytes);
  ASSERT_EQ(tallySetup_DescriptNameDataSet(data.size(), data.data()), 1);
  EXPECT_EQ(groups[0][kNameBytes - 1], 'a');
  EXPECT_EQ(groups[5][kNameBytes - 1], 'e');
  ASSERT_FALSE(held.empty());
  for (size_t i = 0; i < held.size(); ++i) EXPECT_TRUE(held[i]) << "table access " << i;
  SetupLinks_Get().Get_p_aliasNameData = nullptr;
}

TEST_F(TallySetup, MasterDerivation) {
  const struct {
    uint8_t setting, own, master, flg;
  } cases[] = {{255, 1, 1, 1}, {0, 1, 2, 0}, {0, 3, 1, 0}, {5, 2, 1, 0}, {3, 3, 3, 1}, {2, 2, 2, 1}};
  uint8_t* s = payload() + kPayGpiMaster;
  for (const auto& c : cases) {
    s[tally_master::kTally] = c.setting;
    s[tally_master::kGpi] = 4;
    g_own_ip = c.own;
    setTally_GpiMaster();
    EXPECT_EQ(TallyMaster, c.master) << int(c.setting) << "," << int(c.own);
    EXPECT_EQ(SerialMaster, c.master);
    EXPECT_EQ(tallymaster_flg, c.flg) << int(c.setting) << "," << int(c.own);
    EXPECT_EQ(GpiMaster, 1);
    EXPECT_EQ(s[tally_master::kOwn], c.own);
  }
  // Out-of-range settings become 1 before the derivation.
  g_own_ip = 7;
  s[tally_master::kTally] = 9, s[tally_master::kGpi] = 6, s[tally_master::kThird] = 200, s[tally_master::kOwn] = 7;
  checkTallySetup_Master();
  EXPECT_EQ(TallyMaster, 1);
  EXPECT_EQ(s[tally_master::kGpi], 1);
  EXPECT_EQ(s[tally_master::kThird], 1);
}

TEST_F(TallySetup, FactoryPayloadStartsUnset) {
  std::vector<uint8_t> f(setup_layout::kTallyPayload);
  tallySetup_FactoryPayload(f.data(), f.size());
  SetupFactory_SetPayload(2, f.data(), f.size());
  std::memcpy(payload(), f.data(), f.size());
  g_own_ip = 2;
  tallySetup_fldatafromSRAM();
  tallySetup_configure();
  EXPECT_EQ(Swer_Validity[0], 0);
  EXPECT_EQ(Swer_Validity[1], 0);
  EXPECT_EQ(slow_set_counter, 0);
  EXPECT_EQ(tallydata_copy[0][0], 0xFFFF);
  EXPECT_EQ(wk_parout_inf[0][0].address, 0xFFFF);
  EXPECT_EQ(wk_parout_inf[2][0].address, 0xFFFF);
  EXPECT_EQ(tallyExtBox[0].box_address, 0xFFFF);
  EXPECT_EQ(TallyMaster, 1);
  EXPECT_EQ(tallymaster_flg, 0);
  EXPECT_EQ(fldata_get16(kPreXpt), 0);          // set from the router times
  EXPECT_EQ(fldata[kDestBitmapA + 127], 0xFF);  // every destination accepted
  for (int l = 0; l < kSerialLines; ++l) EXPECT_EQ(SerialTallySouceMode[l], 1) << l;
  EXPECT_EQ(tallySetup_SerialTallySource(0, 0), 1);
}

TEST_F(TallySetup, SerialTallyLines) {
  std::vector<uint8_t> f(setup_layout::kTallyPayload);
  tallySetup_FactoryPayload(f.data(), f.size());
  std::memcpy(payload(), f.data(), f.size());
  payload()[kPaySerSize + 1] = 1;  // line 1: 256 sources
  fldata_set16(20, 0xFFFF);
  tallySetup_fldatafromSRAM();
  // Switcher B present (A unknown): generated from B's source offset.
  Switcher(1, 1, 128, 128, 300, 0);
  tallyZvkID[0] = 0xFF, tallyZvkID[1] = 0;
  constructTallySetup_SerialTallySource();
  EXPECT_EQ(tallySetup_SerialTallySource(1, 0), 301);
  EXPECT_EQ(tallySetup_SerialTallySource(1, 255), 556);
  // Setting values leaves the generated mode: the rest keeps the
  // generated numbers, 10000 is ignored.
  uint8_t v[512];
  for (int i = 0; i < 256; ++i) v[2 * i] = 0xFF, v[2 * i + 1] = 0xFF;
  v[0] = 0x10, v[1] = 0x27;  // 10000
  v[2] = 0x0F, v[3] = 0x27;  // 9999
  // A value of 0xFFFF clears a source; keep sources 2.. generated by
  // giving them their own numbers.
  for (int i = 2; i < 256; ++i) v[2 * i] = static_cast<uint8_t>(301 + i), v[2 * i + 1] = static_cast<uint8_t>((301 + i) >> 8);
  setTallySetup_SerialTallyData(1, v);
  EXPECT_EQ(SerialTallySouceMode[1], 0);
  EXPECT_EQ(tallySetup_SerialTallySource(1, 0), 301);
  EXPECT_EQ(tallySetup_SerialTallySource(1, 1), 9999);
  EXPECT_EQ(le16(payload() + kPaySerSrc2 + 256 + 2 * 127), 556);
  // All unset again: back to generated sources.
  for (int i = 0; i < 512; ++i) v[i] = 0xFF;
  setTallySetup_SerialTallyData(1, v);
  EXPECT_EQ(SerialTallySouceMode[1], 1);
  EXPECT_EQ(tallySetup_SerialTallySource(1, 1), 302);
  EXPECT_EQ(getTallySetup_SerialTallyNetwork(5), 0);
}

}  // namespace
