// Module configuration: code rows, setup copy, board types, display,
// DME wipe bitmaps.
#include <algorithm>
#include <atomic>
#include <thread>

#include "pmp_if/pmp_if_install.h"
#include "pmp_if/pmp_socket.h"
#include "pmp_test_util.h"
#include "setup/setup_links.h"
#include "setup/setup_lock.h"

using pmptest::BuildPanel;

namespace {
class KyConfig : public pmptest::PmpFixture {};

std::vector<int> Ordinals(int line) {
  std::vector<int> out;
  for (int u = 0; u < KyConfig_UnitCount(line); ++u) out.push_back(Scan_GetKyContents()->unit[line][u].ordinal);
  return out;
}
}  // namespace

TEST_F(KyConfig, CodeRowsGiveUnitsAndOrdinals) {
  struct Case {
    std::vector<uint8_t> row;
    int units;
    std::vector<int> ordinals;
  } cases[] = {
      {{21, 255, 23, 23}, 1, {1}},                // 255 ends the list
      {{21, 21, 23, 21}, 4, {1, 2, 1, 3}},        // ordinal per board type
      {{51, 27, 51}, 3, {1, 1, 2}},               // ky117 counts apart from ky105
      {{19, 20, 21}, 1, {1}},                     // 20 is no board
      {{19, 21, 23, 25, 27, 29, 31, 33}, 8, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    BuildPanel({{19}, c.row});  // line 0 holds a board so the copy is taken
    EXPECT_EQ(c.units, KyConfig_UnitCount(1));
    EXPECT_EQ(c.ordinals, Ordinals(1));
    EXPECT_EQ(0, memcmp(Scan_GetKyContents(), Scan_GetKyContentsLg(), sizeof(KyContents_t)));
    for (int u = 0; u < c.units; ++u) {
      EXPECT_EQ(1u, Scan_GetKyContents()->unit[1][u].line);
      EXPECT_EQ(c.row[u], Scan_GetKyContents()->unit[1][u].code);
    }
  }
  // A ky102 on another line starts its own count.
  BuildPanel({{21, 21}, {21}});
  EXPECT_EQ((std::vector<int>{1, 2}), Ordinals(0));
  EXPECT_EQ((std::vector<int>{1}), Ordinals(1));
}

TEST_F(KyConfig, SetupCopyIsTakenOnlyWhenValid) {
  BuildPanel({{21}});
  ASSERT_EQ(1, KyConfig_UnitCount(0));
  // A copy whose first line starts with 0 is ignored, even with later lines.
  BuildPanel({{0, 21}, {23, 23}});
  EXPECT_EQ(1, KyConfig_UnitCount(0));
  EXPECT_EQ(0, KyConfig_UnitCount(1));
  // All 0xFF: ignored as well.
  BuildPanel({});
  EXPECT_EQ(1, KyConfig_UnitCount(0));
  // Lines without units ahead of the first one that has a board.
  BuildPanel({{255}, {255}, {25, 27}});
  EXPECT_EQ(0, KyConfig_UnitCount(0));
  EXPECT_EQ(2, KyConfig_UnitCount(2));
  // A factory-fresh (zeroed) setup table leaves the panel without units.
  KyConfig_ResetForTest();
  memset(pnuR5kGetSetupKyHwId(), 0, KY_HW_TABLE_SIZE);
  KyConfigContents_create();
  EXPECT_EQ(0, KyConfig_UnitCount(0));
}

TEST_F(KyConfig, BuildResetsPressCountersOnly) {
  BuildPanel({{21}});
  uint8_t rec[] = {0, 0, PMP_DEV_LED_BTN, 7, 1, 5};
  KyKsConfig_setUnitBuf(rec, 2);
  KyKsInfo_setHoldCount(12);
  BuildPanel({{21}});
  const KyKsBuf_t* b = KyKs_GetBuf();
  EXPECT_EQ(KYKS_COUNTER_MAX, b->sw[0][0][4].counter);
  EXPECT_EQ(7, b->sw[0][0][4].number);  // learnt numbers stay
  EXPECT_EQ(12, KyKsInfo_giveHoldCount());
}

TEST_F(KyConfig, ReportedCodesAndMerge) {
  BuildPanel({{21}, {23}});
  const uint8_t line0[8] = {21, 255, 255, 255, 255, 255, 255, 255};
  const uint8_t line0_new[8] = {21, 23, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(0, PnuR5kCmpSetupKyHwId(0, line0));
  EXPECT_NE(0, PnuR5kCmpSetupKyHwId(0, line0_new));
  EXPECT_EQ(0, PnuR5kCmpSetupKyHwId(16, line0_new));
  // The whole reported table goes to the setup: line 1 has not reported
  // and loses its unit; line 2 reports alone on a fresh table.
  PnuR5kSetTempKyHwId(0, line0_new);
  PnuR5kSetSetupKyHwId();
  KyConfigContents_create();
  EXPECT_EQ(2, KyConfig_UnitCount(0));
  EXPECT_EQ(0, KyConfig_UnitCount(1));
  EXPECT_EQ(KY_HW_NONE, pnuR5kGetSetupKyHwId()[8]);
  // A dropped line forgets what it reported.
  PnuR5kDelTempKyHwId(0);
  EXPECT_EQ(KY_HW_NONE, PnuR5k_GetTempKyHwId()[0]);
  PnuR5kSetTempKyHwId(2, line0);
  PnuR5kSetSetupKyHwId();
  KyConfigContents_create();
  EXPECT_EQ(KY_HW_NONE, pnuR5kGetSetupKyHwId()[0]);
  EXPECT_EQ(0, KyConfig_UnitCount(0));
  EXPECT_EQ(1, KyConfig_UnitCount(2));
}

TEST_F(KyConfig, BoardTypeNames) {
  EXPECT_EQ(25, KyHwInfo_giveUnitId(19));
  EXPECT_EQ(41, KyHwInfo_giveUnitId(51));
  EXPECT_EQ(255, KyHwInfo_giveUnitId(20));
  EXPECT_EQ(255, KyHwInfo_giveUnitId(53));
  EXPECT_STREQ("117", KyHwInfo_GetId(51));
  EXPECT_STREQ("   ", KyHwInfo_GetId(0));
  EXPECT_STREQ("Tball ", KyHwInfo_GetName(33));
  EXPECT_STREQ("      ", KyHwInfo_GetName(0));
  EXPECT_STREQ(" **** ", KyHwInfo_GetName(255));
  // ky117 has the devices of ky105; ky111 carries 41 LED buttons.
  KyUnitDesc_t a, b;
  ASSERT_EQ(0, KyHwInfo_DataInit(51, &a));
  ASSERT_EQ(0, KyHwInfo_DataInit(27, &b));
  EXPECT_EQ(0, memcmp(a.count, b.count, sizeof a.count));
  EXPECT_NE(nullptr, a.init[1]);
  ASSERT_EQ(0, KyHwInfo_DataInit(39, &a));
  EXPECT_EQ(41, a.count[0]);
  EXPECT_EQ(-1, KyHwInfo_DataInit(20, &a));
  EXPECT_EQ(12, KyHwInfo_GetSOLEDCount(29));
  EXPECT_EQ(3, KyHwInfo_GetLOLEDCount(45));
}

TEST_F(KyConfig, DisplayTable) {
  BuildPanel({{19, 33}});
  testutil::PrintCapture::buf().clear();
  KyConfig_Disp(testutil::PrintCapture::pf);
  std::vector<std::string> lines = testutil::Lines(testutil::PrintCapture::buf());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ("--- (pmp_if.show.ky_config)---", lines[0]);
  EXPECT_EQ("|        | unit0  | unit1  | unit2  | unit3  | unit4  | unit5  | unit6  | unit7  |", lines[2]);
  EXPECT_EQ("| line 0 |   101  |   108  |        |        |        |        |        |        |", lines[4]);
  EXPECT_EQ("|        | Menu   | Tball  |        |        |        |        |        |        |", lines[5]);
  EXPECT_EQ("| line 1 |        |        |        |        |        |        |        |        |", lines[7]);
  EXPECT_EQ(lines[1], lines[lines.size() - 2]);
  EXPECT_EQ("", lines.back());
}

TEST_F(KyConfig, LcdBitmapIndexByWipeBus) {
  KyLcdSetDmeWipeBus(0, 0);
  KyLcdSetDmeWipeBus(1, 1);
  KyLcdSetDmeWipeBus(2, 3);  // refused
  KyLcdSetDmeWipeBus(6, 0);  // refused
  struct Case {
    int me, bitmap, result;
  } cases[] = {
      {0, 1500, 12500}, {1, 1500, 10500}, {0, 1950, 1950}, {1, 2950, 2950}, {0, 2899, 13899},
      {0, 999, 999},    {0, 3000, 3000},  {2, 1500, 1500}, {6, 1500, 1500}, {-1, 1500, 1500},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, KyLcdGetBitmapIndex(c.me, c.bitmap)) << c.me << " " << c.bitmap;
  EXPECT_EQ(2, KyLcdGetDmeWipeBus(2));
  EXPECT_EQ(2, KyLcdGetDmeWipeBus(9));
}

// A configuration rebuild on "PMP Rx" writes the block model's copy of the
// tables while the setup store's compact key presence check (run by a
// setup default step, on any thread) reads a line's count and units as one
// record: it reads them under the block model lock the rebuild takes.
TEST_F(KyConfig, CompactKeyUnitCheckReadsTheLineWhileTheTablesAreRebuilt) {
  const PmpSetupProvider provider = PmpSetup_Provider();
  const SetupLinks links = SetupLinks_Get();
  PmpIf_InstallHooks();
  PmpSetup_Provider() = provider;  // the fixture's setup copy stays
  BuildPanel({{KY_HW_KY116, KY_HW_KY116}});
  const auto present = SetupLinks_Get().Scan_CompactKeyUnitPresent;
  ASSERT_NE(nullptr, present);
  std::atomic<bool> stop{false};
  std::atomic<int> builds{0};
  std::thread rx([&] {
    while (!stop.load()) {
      PmpConfigGuard guard;
      KyConfigContents_create();
      builds.fetch_add(1);
    }
  });
  int checks = 0, missing = 0;
  while (checks < 500 || builds.load() < 100) {
    missing += present(0, 2) != 1;
    ++checks;
  }
  stop = true;
  rx.join();
  SetupLinks_Get() = links;
  EXPECT_EQ(0, missing);
}

// A configuration rebuild copies the reported codes into the panel setup
// image while a setup save ("File IF") or a backup ("Panel Main") copies
// the image whole under the setup-store lock: the copy holds one table,
// never lines of two.
TEST_F(KyConfig, SetupCopyOfTheCodesIsWrittenWholeAgainstASetupSave) {
  uint8_t rows[2][KY_UNIT_MAX];
  memset(rows[0], KY_HW_KY102, sizeof rows[0]);
  memset(rows[1], KY_HW_KY103, sizeof rows[1]);
  std::atomic<bool> stop{false};
  std::atomic<int> copies{0};
  std::thread rx([&] {
    for (int i = 0; !stop.load(); ++i) {
      PmpConfigGuard guard;
      for (int line = 0; line < KY_LINE_MAX; ++line) PnuR5kSetTempKyHwId(line, rows[i % 2]);
      PnuR5kSetSetupKyHwId();
      copies.fetch_add(1);
    }
  });
  int saves = 0, mixed = 0;
  while (saves < 500 || copies.load() < 100) {
    uint8_t table[KY_HW_TABLE_SIZE];
    {
      SetupStoreLock lock;
      memcpy(table, pnuR5kGetSetupKyHwId(), sizeof table);
    }
    mixed += std::count(table, table + sizeof table, table[0]) != KY_HW_TABLE_SIZE;
    ++saves;
  }
  stop = true;
  rx.join();
  EXPECT_EQ(0, mixed);
}

// A configuration rebuild's block model steps write setup items (the ME
// line assignment, the key delegation rows' modes, the ten-key defaults,
// their changed flags) and the block model's per-line counts, which
// "Panel Main"'s answers of the setup items read under the setup-store
// lock alone: in each step another thread finds the lock taken.  The
// menu's configuration messages after the steps find it free.
namespace {
std::vector<std::string> g_store_seen;
void SeeStore(const std::string& step) {
  bool free = false;
  std::thread other([&] {
    if (!SetupStore_Mutex().try_lock()) return;
    free = true;
    SetupStore_Mutex().unlock();
  });
  other.join();
  g_store_seen.push_back(step + (free ? " free" : " taken"));
}
}  // namespace

TEST_F(KyConfig, ARebuildHoldsTheSetupStoreAcrossItsBlockModelSteps) {
  PmpNeighbours& nb = PmpIf_Neighbours();
  nb.lgBlock_init = [] { SeeStore("lgBlock_init"); };
  nb.PnlBuf_init2 = [] { SeeStore("PnlBuf_init2"); };
  nb.NU_SsTenKey_init = [] { SeeStore("NU_SsTenKey_init"); };
  nb.SBU_SbUtil_initStrct = [] { SeeStore("SBU_SbUtil_initStrct"); };
  nb.pnlCnfgCmd_sendKyUnitConfig = [](int line) {
    if (line == 0) SeeStore("send 0");
  };
  g_store_seen.clear();
  BuildPanel({{KY_HW_KY102}});
  uint8_t frame[32] = {};
  const uint8_t codes[9] = {0, KY_HW_KY102, KY_HW_KY104, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // line 0, a new unit
  memcpy(frame + PMP_OFS_PAYLOAD, codes, sizeof codes);
  Pmp_DecodeCommand(0, PmpPtcl_SetHeader(frame, PMP_CID_CONFIG_WR, sizeof codes), frame, -1);
  EXPECT_EQ((std::vector<std::string>{"lgBlock_init taken", "PnlBuf_init2 taken", "NU_SsTenKey_init taken",
                                      "SBU_SbUtil_initStrct taken", "send 0 free"}),
            g_store_seen);
  PmpSlots_ResetForTest();
}
