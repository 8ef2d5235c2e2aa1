// The "file" debugger group and its log displays: register-bank records
// handed in through the snapshot memories' slots, keyframe registers
// written into a real keyframe store.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file/file_debug.h"
#include "file/file_links.h"
#include "keyframe/kf_fixture.h"

namespace {

using testutil::PrintCapture;

// Records handed out by the stub banks, by register.
std::map<int, std::vector<uint8_t>>& bank() {
  static std::map<int, std::vector<uint8_t>> b;
  return b;
}
const uint8_t* from_bank(int reg) {
  auto it = bank().find(reg);
  return it == bank().end() ? nullptr : it->second.data();
}

// A 1,274-byte shot-box-type record: label, lock, and entries {region,
// target, register}.
struct Entry {
  int region, target, reg;
};
std::vector<uint8_t> sb_record(const char* label, bool locked, const std::vector<Entry>& entries) {
  std::vector<uint8_t> r(1274, 0);
  for (int i = 0; i < 54; ++i) {
    r[i * 22] = static_cast<uint8_t>(i);
    r[i * 22 + 2] = r[i * 22 + 3] = 0xFF;
  }
  for (const Entry& e : entries) {
    r[e.region * 22 + 2] = static_cast<uint8_t>(e.reg);
    r[e.region * 22 + 3] = static_cast<uint8_t>(e.reg >> 8);
    r[e.region * 22 + 4] = static_cast<uint8_t>(e.target);
  }
  memcpy(&r[1188], label, strlen(label));
  r[1197] = locked ? 1 : 0;
  return r;
}
// A 2,188-byte router snapshot record.
std::vector<uint8_t> rtr_record(const char* label, uint8_t flags) {
  std::vector<uint8_t> r(2188, 0);
  r[0] = flags;
  memcpy(&r[1], label, strlen(label));
  return r;
}

std::string Listing(void (*fn)(DbgPrintf_t)) {
  PrintCapture::buf().clear();
  fn(PrintCapture::pf);
  return PrintCapture::buf();
}

const char kColumns[] = " No: Name     Fill Lock | Region\n";
const char kKfColumns[] = " No: Name      Kf# Lock | Region\n";

class FileDebug : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    File_LinksResetForTest();
    bank().clear();
  }
  void TearDown() override {
    File_LinksResetForTest();
    DebuggerSetPrintf(nullptr);
    KfFixture::TearDown();
  }
  static std::string EmptyBank(const char* name) {
    return std::string("--- (") + name + ")---\n" + "[ ME Region ]\n" + kColumns + "[ USER Region ]\n" + kColumns +
           "[ DME Region ]\n" + kColumns + "[ DEV Region ]\n" + kColumns;
  }
};

TEST_F(FileDebug, RegionNames) {
  struct Case {
    int region;
    const char* name;
  };
  const Case cases[] = {{0, "ME1"},   {5, "PP"},     {6, "ME1s"},  {11, "PPs"},  {12, "USER1"}, {19, "USER8"},
                        {20, "DME1"}, {31, "DME12"}, {32, "DEV1"}, {47, "DEV16"}, {48, "P2"},   {49, "GPI"},
                        {50, "RTR"},  {51, "SP"},    {52, "TLMAC"}, {53, "STBOX"}, {54, "MTR"}, {55, "MACRO"},
                        {56, "???"},  {-1, "???"}};
  for (const Case& c : cases) EXPECT_STREQ(c.name, get_region_string(c.region)) << c.region;
}

TEST_F(FileDebug, EmptyBanksPrintHeadersOnly) {
  EXPECT_EQ(EmptyBank("file.master.ss"), Listing(FileMasterSnapshot_ShowAll));
  EXPECT_EQ(EmptyBank("file.master.eff"), Listing(FileMasterEffect_ShowAll));
  EXPECT_EQ(EmptyBank("file.shotbox"), Listing(FileShotBox_ShowAll));
  EXPECT_EQ(std::string("--- (file.rtr.ss)---\n[ RTR Snapshot ]\n") + kColumns + "\n", Listing(FileRtrSnapshot_ShowAll));
}

TEST_F(FileDebug, FilledRegisterInEverySectionWithItsRegions) {
  bank()[5] = sb_record("OPEN", true, {{1, 1, 7}, {22, 2, 12}, {53, 1, 3}, {44, 3, 0xFFFF}});
  bank()[6] = sb_record("EMPTY", false, {});  // no execution target: not filled
  bank()[12] = sb_record("LONGLABEL", false, {{6, 1, 250}});
  File_Links().MSS_MssRegion_getMssRegister = from_bank;
  const std::string r5 = "  5: OPEN     F    L    | ";
  const std::string r12 = " 12: LONGLABE F         | ";
  const std::string expect = std::string("--- (file.master.ss)---\n") + "[ ME Region ]\n" + kColumns + r5 +
                             "ME2(7) \n" + r12 + "ME1s(250) \n" + "[ USER Region ]\n" + kColumns + r5 + "\n" + r12 +
                             "\n" + "[ DME Region ]\n" + kColumns + r5 + "DME3(12) \n" + r12 + "\n" + "[ DEV Region ]\n" +
                             kColumns + r5 + "DEV13(65535) STBOX(3) \n" + r12 + "\n";
  EXPECT_EQ(expect, Listing(FileMasterSnapshot_ShowAll));
  // Each bank reads its own slot.
  EXPECT_EQ(EmptyBank("file.master.eff"), Listing(FileMasterEffect_ShowAll));
  File_Links().SB_SbRegion_getSbReg = from_bank;
  EXPECT_NE(std::string::npos, Listing(FileShotBox_ShowAll).find(r5 + "ME2(7) \n"));
}

TEST_F(FileDebug, RouterSnapshotRows) {
  bank()[1] = rtr_record("RTR1", 1);
  bank()[2] = rtr_record("gone", 0);
  bank()[99] = rtr_record("LAST", 3);
  File_Links().SS_RTRRegion_getRegBlock = from_bank;
  EXPECT_EQ(std::string("--- (file.rtr.ss)---\n[ RTR Snapshot ]\n") + kColumns + "  1: RTR1     F         | " +
                " 99: LAST     F    L    | \n",
            Listing(FileRtrSnapshot_ShowAll));
}

TEST_F(FileDebug, TimelineListingsStopAtRegister99) {
  ASSERT_TRUE(Write(14, 3, {{10, {1}}, {20, {1}}}));
  kfl_setLabel(14, 3, reinterpret_cast<const uint8_t*>("MACRO3\0\0"));
  kfl_setFileAttr(14, 3, 2);
  EXPECT_EQ(std::string("--- (file.tl.macro)---\n[ Timelie Macro ]\n") + kKfColumns + "  3: MACRO3  :  2: 2\n\n",
            Listing(FileTimeLineMacro_ShowAll));
  EXPECT_EQ(std::string("--- (file.tl.gpi)---\n[ Timelie GPI ]\n") + kKfColumns + "\n", Listing(FileTimeLineGpi_ShowAll));

  ASSERT_TRUE(Write(12, 99, {{10, {1}}}));
  ASSERT_TRUE(Write(12, 100, {{10, {1}}}));
  kfl_setLabel(12, 99, reinterpret_cast<const uint8_t*>("P-BUS 99"));
  EXPECT_EQ(std::string("--- (file.tl.pbus)---\n[ Timelie PBUS ]\n") + kKfColumns + " 99: P-BUS 99:  1: 0\n\n",
            Listing(FileTimeLinePbus_ShowAll));

  ASSERT_TRUE(Write(11, 250, {{10, {1}}}));
  ASSERT_TRUE(Write(2, 1, {{10, {1}}, {10, {1}}, {10, {1}}}));
  kfl_setLabel(2, 1, reinterpret_cast<const uint8_t*>("VTR\0\0\0\0\0"));
  std::string dev = "--- (file.tl.dev)---\n";
  for (int ch = 0; ch < 12; ++ch) {
    char title[32];
    snprintf(title, sizeof title, "[ Timelie Dev%2d ]\n\n", ch);
    dev += title;
    dev += kKfColumns;
    if (ch == 2) dev += "  1: VTR     :  3: 0\n";
    dev += "\n";
  }
  EXPECT_EQ(dev, Listing(FileTimeLineDev_ShowAll));
}

TEST_F(FileDebug, GroupAndLogDisplaysRegisteredOnce) {
  const int before = LogRegisteredCount();
  File_Initialize();
  File_Initialize();
  const char* const names[] = {"file.master.ss", "file.master.eff", "file.shotbox", "file.tl.macro",
                               "file.tl.gpi",    "file.tl.pbus",    "file.tl.dev",  "file.rtr.ss"};
  ASSERT_EQ(before + 8, LogRegisteredCount());
  for (int i = 0; i < 8; ++i) {
    LogIfEntry_t e{};
    ASSERT_EQ(1, LogIfEntryGet(before + i, &e));
    EXPECT_STREQ(names[i], e.name);
    EXPECT_NE(nullptr, e.display);
    EXPECT_TRUE(e.clear == nullptr && e.disable == nullptr && e.enable == nullptr) << names[i];
  }
  LogIfEntry_t gpi{};
  ASSERT_EQ(1, LogIfEntryGet_byName("file.tl.gpi", &gpi));
  PrintCapture::buf().clear();
  gpi.display(PrintCapture::pf);
  EXPECT_EQ(0u, PrintCapture::buf().find("--- (file.tl.gpi)---\n[ Timelie GPI ]\n"));

  DebuggerSetPrintf(PrintCapture::pf);
  PrintCapture::buf().clear();
  EXPECT_EQ(0, DbgCmdExec("file", 0, nullptr));
  const std::string list =
      "                              help\n"
      "help                          help\n"
      "master.ss.show                show mtr ss\n"
      "master.eff.show               show mtr eff\n"
      "shotbox.show                  show shotbox\n"
      "tl.macro.show                 show \n"
      "tl.gpi.show                   show \n"
      "tl.pbus.show                  show \n"
      "tl.dev.show                   show \n"
      "rtr.ss.show                   show \n";
  EXPECT_EQ(list, PrintCapture::buf());
  PrintCapture::buf().clear();
  EXPECT_EQ(0, DbgCmdExec("file.help", 0, nullptr));
  EXPECT_EQ(list, PrintCapture::buf());
  PrintCapture::buf().clear();
  int32_t args[2] = {3, 4};
  EXPECT_EQ(0, DbgCmdExec("file.master.ss.show", 2, args));
  EXPECT_EQ(EmptyBank("file.master.ss"), PrintCapture::buf());
}

}  // namespace
