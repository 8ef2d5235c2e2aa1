// The setup file codecs through the common save and load, on a setup
// store in a temp root.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "file/file_fmt.h"
#include "file/file_install.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "file/file_xln.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"
#include "setup/setup_fixture.h"
#include "tally/tally_back.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"

namespace {

constexpr char kDir[] = "/quen/tmp/file/SETUP/PNL1";

class FileSetup : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    Start();
    ASSERT_EQ(0, system(("mkdir -p " + dir.path() + kDir).c_str()));
    File_LinksResetForTest();
    File_Links().writer[PFC_ENG_SETUP] = pnlFile_EngSetupGetFile;
    File_Links().reader[PFC_ENG_SETUP] = pnlFile_EngSetupSetFile;
    File_Links().writer[PFC_INITIAL_STATUS] = pnlFile_InitialStatusGetFile;
    File_Links().reader[PFC_INITIAL_STATUS] = pnlFile_InitialStatusSetFile;
    File_Links().writer[PFC_MENU_SETUP] = pnlFile_MenuSetupGetFile;
    File_Links().reader[PFC_MENU_SETUP] = pnlFile_MenuSetupSetFile;
    File_Links().writer[PFC_XLN_SETUP] = pnlFile_XlnSetupGetFile;
    File_Links().reader[PFC_XLN_SETUP] = pnlFile_XlnSetupSetFile;
    File_Links().writer[PFC_TLY_SETUP] = pnlFile_TlySetupGetFile;
    File_Links().reader[PFC_TLY_SETUP] = pnlFile_TlySetupSetFile;
    File_Links().writer[PFC_ROU_SETUP] = pnlFile_RouSetupGetFile;
    File_Links().reader[PFC_ROU_SETUP] = pnlFile_RouSetupSetFile;
    File_Links().setAllXlnSetupTallyBack = [] { ++tally_back; };
    tally_back = 0;
    QwNet(false);
  }
  static void QwNet(bool on) {
    Rlnk_Slots().SysConfQWNet_isEnable = on ? +[] { return true; } : +[] { return false; };
  }
  static inline int tally_back = 0;
  void TearDown() override {
    Rlnk_Slots().SysConfQWNet_isEnable = nullptr;
    File_LinksResetForTest();
    SetupFixture::TearDown();
  }
  std::string Path(const char* name) const { return dir.path() + kDir + "/" + name; }
  std::string Read(const char* name) const { return testutil::ReadFile(Path(name)); }
  void Write(const char* name, const std::string& bytes) const {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Changes a header word and keeps the checksum right.
  static void Patch(std::string* f, size_t at, uint32_t v) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&(*f)[0]);
    const uint32_t old = pnlFile_GetLe32(p + at);
    pnlFile_PutLe32(p + at, v);
    pnlFile_PutLe32(p + 32, pnlFile_GetLe32(p + 32) ^ old ^ v);
  }
  uint8_t& EngByte(uint16_t code) {
    int table = -1;
    const int row = PnlStup_FindRow(code, &table);
    EXPECT_EQ(1, table);
    return Eng()[Get_p_PnlStupEngTbl()[row].buf_offset];
  }
};

// The engineering setup goes out and comes back; a file of another data
// format or model is refused before anything changes.
TEST_F(FileSetup, EngineeringSetupRoundTripAndRefusals) {
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x01}));
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1002, kDir));
  const std::string good = Read("PNL_0000.PST");
  ASSERT_GT(good.size(), 128u);
  const uint8_t* h = reinterpret_cast<const uint8_t*>(good.data());
  EXPECT_EQ(3u, pnlFile_getDataVersion(h));
  EXPECT_EQ(2u, pnlFile_getDataFormat(h));
  EXPECT_EQ(0, memcmp(h + 20, "0\0\0\0\0\0\0\0", 8));

  ASSERT_EQ(1, Decode({0x90, 0x07, 0x00}));
  ASSERT_EQ(0, EngByte(0x9007));
  std::string f1 = good;
  Patch(&f1, 56, 1);  // data format 1
  Write("PNL_0000.PST", f1);
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(0, EngByte(0x9007));
  std::string other = good;
  memcpy(&other[64], "ZUZU5200", 8);
  uint32_t x = 0;
  for (size_t i = 36; i < other.size(); i += 4) x ^= pnlFile_GetLe32(reinterpret_cast<const uint8_t*>(&other[i]));
  pnlFile_PutLe32(reinterpret_cast<uint8_t*>(&other[32]), x);
  Write("PNL_0000.PST", other);
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(0, EngByte(0x9007));

  std::string v2 = good;
  Patch(&v2, 52, 2);  // an older data version loads
  Write("PNL_0000.PST", v2);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(1, EngByte(0x9007));
  EXPECT_EQ(INT_MAX, pnlFile_EngSetupFile_Get_dataVersion());

  // The decoders see the file's data version while its records are
  // decoded, and all ones again after: a version-2 file with one record
  // that sets M/E 1 to 2, whose write calls a stub that reads the version.
  static int seen = -1;
  seen = -1;
  SetupLinks_Get().LgBlock_Status_MeClear = [](int) { seen = pnlFile_EngSetupFile_Get_dataVersion(); };
  std::string one = v2.substr(0, 128) + std::string(16, '\0');
  memcpy(&one[128], "\x00\x06\x00\x0A\x90\x11\x00\x02", 8);
  uint8_t* p = reinterpret_cast<uint8_t*>(&one[0]);
  pnlFile_setDataSize(p, 16);
  pnlFile_PutLe32(p + 36, 16 + 96);
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 36, (16 + 96 - 4) / 4));
  Write("PNL_0000.PST", one);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(2, seen);
  EXPECT_EQ(INT_MAX, pnlFile_EngSetupFile_Get_dataVersion());
}

// The register group is chosen at the panel, not carried by the
// engineering setup: the file holds no record of it (the item has no
// file records), and putting the file back leaves the group chosen since.
// The LCD brightness next to it does travel.
TEST_F(FileSetup, RegisterGroupStaysOutOfTheFile) {
  ASSERT_EQ(1, Decode({0x90, 0xA7, 0x00, 0x03}));
  ASSERT_EQ(1, Decode({0x90, 0x18, 0x04}));
  ASSERT_EQ(3, Eng()[93401]);
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1002, kDir));
  const std::string f = Read("PNL_0000.PST");
  const uint8_t* p = reinterpret_cast<const uint8_t*>(f.data());
  const size_t size = pnlFile_getDataSize(p);
  ASSERT_LE(128 + size, f.size());
  std::vector<uint16_t> codes;
  for (size_t pos = 0; pos + 16 <= size;) {
    const uint8_t* r = p + 128 + pos;
    const int n = (r[0] << 8 | r[1]) - 2;
    ASSERT_TRUE(n >= 2 && n <= 28) << "record at " << pos;
    codes.push_back(static_cast<uint16_t>(r[4] << 8 | r[5]));
    pos += n > 12 ? 32 : 16;
  }
  EXPECT_EQ(0, std::count(codes.begin(), codes.end(), 0x90A7));
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), 0x9018));

  ASSERT_EQ(1, Decode({0x90, 0xA7, 0x00, 0x05}));
  ASSERT_EQ(1, Decode({0x90, 0x18, 0x01}));
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(5, Eng()[93401]);
  EXPECT_EQ(4, EngByte(0x9018));
}

// Records whose count is out of range are skipped, the ones after them
// still apply, and a two-step record at the last step is not read past
// the data.
TEST_F(FileSetup, RecordWalkBounds) {
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1002, kDir));
  std::string f = Read("PNL_0000.PST");
  std::string block(64, '\0');
  block[1] = 1;                     // count 1: length -1
  block[16 + 1] = 40;               // count 40: length 38
  const char good[] = {0x00, 0x05, 0x00, 0x0A, static_cast<char>(0x90), 0x07, 0x01};
  memcpy(&block[32], good, sizeof good);
  block[48 + 1] = 20;               // a 32-byte record with 16 bytes left
  memcpy(&block[48 + 2], "\x00\x0A\x90\x07\x00", 5);
  f.resize(128);
  f += block;
  uint8_t* p = reinterpret_cast<uint8_t*>(&f[0]);
  pnlFile_setDataSize(p, 64);
  pnlFile_PutLe32(p + 36, 64 + 96);
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 36, (64 + 96 - 4) / 4));
  ASSERT_EQ(1, Decode({0x90, 0x07, 0x00}));
  Write("PNL_0000.PST", f);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x1002, kDir));
  EXPECT_EQ(1, EngByte(0x9007));
}

TEST_F(FileSetup, MeAssignAdjustment) {
  const struct {
    uint8_t in[3];
    uint8_t out;
  } cases[] = {{{0x90, 0x56, 0x03}, 0x83}, {{0x90, 0x10, 0x00}, 0x80}, {{0x90, 0x67, 0x7F}, 0xFF}, {{0x90, 0x57, 0x03}, 0x03}};
  for (const auto& c : cases) {
    uint8_t r[3];
    memcpy(r, c.in, 3);
    pnlStupCmd_cnvMeAssign(r, 3);
    EXPECT_EQ(c.out, r[2]) << std::hex << int(c.in[1]);
  }
}

// The menu setup areas: a file of 4,096 data bytes loads the first area
// and leaves the whole second one 0xFF; a version-2 initial status file
// is refused.
TEST_F(FileSetup, MenuSetupAndInitialStatus) {
  uint8_t* a1 = Master() + setup_layout::kMenuOpeOff;
  uint8_t* a2 = Master() + setup_layout::kMenu2Off;
  memset(a1, 0x21, setup_layout::kMenuOpeSize);
  memset(a2, 0x42, setup_layout::kMenu2Size);
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1011, kDir));
  std::string f = Read("GUI_0000.PST");
  ASSERT_EQ(12288u + 128u, f.size());
  EXPECT_EQ(0u, pnlFile_getDataFormat(reinterpret_cast<const uint8_t*>(f.data())));
  EXPECT_EQ(std::string(8192, 0x42), f.substr(128 + 4096));
  // cut to the first area
  f.resize(128 + 4096);
  uint8_t* p = reinterpret_cast<uint8_t*>(&f[0]);
  pnlFile_setDataSize(p, 4096);
  pnlFile_PutLe32(p + 36, 4096 + 96);
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 36, (4096 + 96 - 4) / 4));
  memset(a1, 0, setup_layout::kMenuOpeSize);
  Write("GUI_0000.PST", f);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x1011, kDir));
  EXPECT_EQ(std::vector<uint8_t>(4096, 0x21), std::vector<uint8_t>(a1, a1 + 4096));
  EXPECT_EQ(std::vector<uint8_t>(8192, 0xFF), std::vector<uint8_t>(a2, a2 + 8192));

  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1004, kDir));
  std::string is = Read("PNL_0000.PIS");
  ASSERT_EQ(13712u + 128u, is.size());
  Patch(&is, 52, 2);
  Write("PNL_0000.PIS", is);
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x1004, kDir));
}

TEST(FileXln, MatrixLevels) {
  const struct {
    uint32_t setting;
    int level;
  } cases[] = {{0xFFFFFFFF, 1}, {0x00000001, 1}, {0x04010000, 2}, {0x00002000, 8},
               {0x20000000, 8}, {0x00000000, 1}, {0x20010000, 1}, {0x20010401, 2}};
  for (const auto& c : cases) EXPECT_EQ(c.level, getBusLinkMatrixLevel(c.setting)) << std::hex << c.setting;
}

// The cross-link file: out and back; a version-2 file of a wrong size
// changes nothing; a version-0 file loads at most the table's 4,288 bytes,
// stores it in the image marked valid and reports every row back.
// The installed loader's report-back marks the tally side's crosspoint-link
// rows, which the Tally thread then takes from the first.
TEST(FileXln, InstalledReportBackMarksTheTallyRows) {
  File_LinksResetForTest();
  File_InstallHooks();
  ASSERT_TRUE(File_Links().setAllXlnSetupTallyBack);
  while (getNextFlag(&XlnLinkSetCtrl) >= 0) {
  }
  File_Links().setAllXlnSetupTallyBack();
  EXPECT_EQ(getNextFlag(&XlnLinkSetCtrl), 0);
  EXPECT_EQ(getNextFlag(&XlnLinkSetCtrl), 1);
  EXPECT_EQ(getNextFlag(&XlnMtxSpcCtrl), 0);
  File_LinksResetForTest();
}

// File IF loads the table while Tally takes its copies through the
// installed slot: every copy is one whole table, never half of each.
TEST(FileXln, TallyCopiesAreWholeTablesWhileLoadsReplaceIt) {
  File_LinksResetForTest();
  File_InstallHooks();
  const auto get = Tally_Links().BusLinkSetup_Get;
  ASSERT_TRUE(get);
  std::vector<uint8_t> a(kBusLinkSetupSize, 0x11), b(kBusLinkSetupSize, 0xEE);
  BusLinkSetupMatrixLevelCheck(a.data(), a.size());
  std::atomic<bool> stop{false};
  std::thread loads([&] {
    for (int i = 0; !stop.load(); ++i) BusLinkSetupMatrixLevelCheck((i & 1 ? b : a).data(), kBusLinkSetupSize);
  });
  std::vector<uint8_t> copy(kBusLinkSetupSize);
  int torn = 0;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(get(copy.data()));
    torn += copy != a && copy != b;
  }
  stop = true;
  loads.join();
  EXPECT_EQ(0, torn) << "copies mixing two loads";
  File_LinksResetForTest();
  Tally_LinksResetForTest();
}

// The menu's edit of the cross-link table runs on the live table through
// the installed slot: applied, the link levels derived again and the table
// saved in the image marked valid; a refused edit changes and saves nothing.
TEST_F(FileSetup, CrossLinkEditThroughTheSlot) {
  File_InstallHooks();
  const auto edit = Tally_Links().BusLinkSetup_Edit;
  ASSERT_TRUE(edit);
  memset(BusLinkSetup, 0xFF, kBusLinkSetupSize);
  uint8_t* image = Master() + setup_layout::kXlinkOff + setup_layout::kHeaderSize;
  memset(image, 0, kBusLinkSetupSize);
  pnlFile_PutLe32(Master() + setup_layout::kXlinkOff + 4, 0);
  // Link 3: destination base 3 x 1024 + 5 (level 4), source unset.
  static int calls;
  calls = 0;
  uint8_t source = 77;
  const bool done = edit(
      [](uint8_t* table, void* ctx) {
        ++calls;
        EXPECT_EQ(table, BusLinkSetup);
        const uint8_t word[4] = {0x05, 0x0C, 0xFF, 0xFF};
        memcpy(table + 8, word, 4);
        table[32 + 500 * 2 + 9] = *static_cast<uint8_t*>(ctx);
        return true;
      },
      &source);
  EXPECT_TRUE(done);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(4, BusLinkMatrixLevel[2]);
  EXPECT_EQ(77, BusLinkSetup[32 + 1000 + 9]);
  EXPECT_EQ(0, memcmp(image, BusLinkSetup, kBusLinkSetupSize));
  EXPECT_EQ(0x506D6763u, pnlFile_GetLe32(Master() + setup_layout::kXlinkOff + 4));

  memset(image, 0, kBusLinkSetupSize);
  EXPECT_FALSE(edit([](uint8_t*, void*) { return false; }, nullptr));
  EXPECT_EQ(0, image[8]);
  File_LinksResetForTest();
  Tally_LinksResetForTest();
}

TEST_F(FileSetup, CrossLinkFile) {
  for (int i = 0; i < kBusLinkSetupSize; ++i) BusLinkSetup[i] = static_cast<uint8_t>(i * 7);
  pnlFile_PutLe32(BusLinkSetup, 0x04010000);
  Master()[setup_layout::kQWXlinkOff + 128] = 0;  // made without QW-NET, as this system runs
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x100D, kDir));
  const std::string good = Read("XLN_0000.PST");
  ASSERT_EQ(128u + 7010u + 2u, good.size());  // two fill bytes
  const std::vector<uint8_t> saved(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize);
  memset(BusLinkSetup, 0, kBusLinkSetupSize);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x100D, kDir));
  EXPECT_EQ(saved, std::vector<uint8_t>(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize));
  EXPECT_EQ(2, BusLinkMatrixLevel[0]);
  EXPECT_EQ(0, memcmp(Master() + setup_layout::kXlinkOff + 128, saved.data(), saved.size()));
  EXPECT_EQ(setup_layout::kMagicValid, pnlFile_GetLe32(Master() + setup_layout::kXlinkOff + 4));
  EXPECT_EQ(1, tally_back);

  // version 2 with 7,000 data bytes: 40, nothing changed
  std::string f = good.substr(0, 128 + 7000);
  uint8_t* p = reinterpret_cast<uint8_t*>(&f[0]);
  pnlFile_setDataSize(p, 7000);
  pnlFile_PutLe32(p + 36, 7000 + 96);
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 36, (7000 + 96 - 4) / 4));
  memset(BusLinkSetup, 0x5A, kBusLinkSetupSize);
  Write("XLN_0000.PST", f);
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x100D, kDir));
  EXPECT_EQ(std::vector<uint8_t>(kBusLinkSetupSize, 0x5A), std::vector<uint8_t>(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize));
  EXPECT_EQ(1, tally_back);

  // version 0 with 5,000 data bytes: the first 4,288 load
  std::string v0 = good.substr(0, 128) + std::string(5000, '\x33');
  p = reinterpret_cast<uint8_t*>(&v0[0]);
  pnlFile_setDataSize(p, 5000);
  pnlFile_setDataVersion(p, 0);
  pnlFile_PutLe32(p + 36, 5000 + 96);
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 36, (5000 + 96 - 4) / 4));
  pnlFile_PutLe32(Master() + setup_layout::kXlinkOff + 4, 0);
  Write("XLN_0000.PST", v0);
  EXPECT_EQ(1, pnlFile_Common_Load(0, 0x100D, kDir));
  EXPECT_EQ(std::vector<uint8_t>(kBusLinkSetupSize, 0x33), std::vector<uint8_t>(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize));
  EXPECT_EQ(setup_layout::kMagicValid, pnlFile_GetLe32(Master() + setup_layout::kXlinkOff + 4));
  EXPECT_EQ(2, tally_back);

  // a file made with QW-NET control loaded on a system without it: loaded,
  // reported with 48, the mode byte follows the running system
  Master()[setup_layout::kQWXlinkOff + 128] = 1;
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x100D, kDir));
  memset(BusLinkSetup, 0, kBusLinkSetupSize);
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x100D, kDir));
  EXPECT_EQ(std::vector<uint8_t>(kBusLinkSetupSize, 0x33), std::vector<uint8_t>(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize));
  EXPECT_EQ(0, Master()[setup_layout::kQWXlinkOff + 128]);
  EXPECT_EQ(3, tally_back);

  // the image's copy back into the live table (setup start-up)
  memset(BusLinkSetup, 0, kBusLinkSetupSize);
  getXlnSetupFromBackupSRAM();
  EXPECT_EQ(std::vector<uint8_t>(kBusLinkSetupSize, 0x33), std::vector<uint8_t>(BusLinkSetup, BusLinkSetup + kBusLinkSetupSize));
}

// The router setup file: bytes 0-32,767 the first name table, 32,768 and
// 32,769 the group bytes, then the second table; from 65,538 the QW-NET
// router setup whose first byte records the mode it was made in.
TEST_F(FileSetup, RouterSetupFile) {
  uint8_t* m = Master();
  for (size_t i = 0; i < setup_layout::kRouterNameTableBytes; ++i) {
    m[setup_layout::kRouterNamesOff + i] = static_cast<uint8_t>(i * 5 + 1);
    m[setup_layout::kRouterSecondNamesOff + i] = static_cast<uint8_t>(i + 9);
  }
  m[setup_layout::kRouterDescGroupOff] = 4;
  m[setup_layout::kRouterSecondGroupOff] = 0;
  for (size_t i = 0; i < setup_layout::kQWRouterPayload; ++i) SetupMasterQWRouterBuf[i] = static_cast<uint8_t>(i * 3);
  SetupMasterQWRouterBuf[1] = 5;  // alias group
  QwNet(true);
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1009, kDir));
  std::string f = Read("RTR_0000.PST");
  ASSERT_EQ(128u + 385508u, f.size());
  uint8_t* file = reinterpret_cast<uint8_t*>(&f[0]);
  const uint8_t* b = file + 128;
  EXPECT_EQ(385508u, pnlFile_getDataSize(file));
  EXPECT_EQ(2u, pnlFile_getDataVersion(file));
  EXPECT_EQ(0u, pnlFile_getDataFormat(file));
  const struct {
    size_t at;
    uint8_t value;
  } golden[] = {{0, 1},      {1, 6},     {32767, 252}, {32768, 4}, {32769, 0}, {32770, 9},
                {65537, 8},  {65538, 1}, {65539, 5},   {65540, 6}, {385507, static_cast<uint8_t>(319969 * 3)}};
  for (const auto& g : golden) EXPECT_EQ(g.value, b[g.at]) << g.at;

  // made with QW-NET, loaded without it: loaded, 48, the mode byte follows
  QwNet(false);
  memset(SetupMasterQWRouterBuf, 0, setup_layout::kQWRouterPayload);
  m[setup_layout::kRouterDescGroupOff] = 0;
  EXPECT_EQ(PFE_QWNET, pnlFile_RouSetupSetFile(0x1009, 0, file));
  EXPECT_EQ(0, SetupMasterQWRouterBuf[0]);
  EXPECT_EQ(5, SetupMasterQWRouterBuf[1]);
  EXPECT_EQ(6, SetupMasterQWRouterBuf[2]);
  EXPECT_EQ(4, m[setup_layout::kRouterDescGroupOff]);
  // the same file on a QW-NET system: no switch
  QwNet(true);
  EXPECT_EQ(PFE_OK, pnlFile_RouSetupSetFile(0x1009, 0, file));
  EXPECT_EQ(1, SetupMasterQWRouterBuf[0]);

  // an old file (names only) on a QW-NET system: 49; without: 0
  std::string v1 = f.substr(0, 128 + 65538);
  uint8_t* old = reinterpret_cast<uint8_t*>(&v1[0]);
  pnlFile_setDataVersion(old, 1);
  pnlFile_setDataSize(old, 65538);
  SetupMasterQWRouterBuf[0] = 0;
  EXPECT_EQ(PFE_RLNK, pnlFile_RouSetupSetFile(0x1009, 0, old));
  EXPECT_EQ(1, SetupMasterQWRouterBuf[0]);
  QwNet(false);
  EXPECT_EQ(PFE_OK, pnlFile_RouSetupSetFile(0x1009, 0, old));
  EXPECT_EQ(0, SetupMasterQWRouterBuf[0]);

  // refusals before anything is loaded: size, version, format
  memset(SetupMasterQWRouterBuf, 0x77, setup_layout::kQWRouterPayload);
  pnlFile_setDataSize(file, 385507);
  EXPECT_EQ(PFE_SIZE, pnlFile_RouSetupSetFile(0x1009, 0, file));
  pnlFile_setDataSize(file, 385508);
  pnlFile_setDataVersion(file, 3);
  EXPECT_EQ(PFE_NOT_COMPATIBLE, pnlFile_RouSetupSetFile(0x1009, 0, file));
  pnlFile_setDataVersion(file, 2);
  pnlFile_setDataFormat(file, 1);
  EXPECT_EQ(PFE_FORMAT, pnlFile_RouSetupSetFile(0x1009, 0, file));
  EXPECT_EQ(std::vector<uint8_t>(setup_layout::kQWRouterPayload, 0x77),
            std::vector<uint8_t>(SetupMasterQWRouterBuf, SetupMasterQWRouterBuf + setup_layout::kQWRouterPayload));
}

// The live-system network's router and tally sections are edited by the
// menu and read by the Tally pass under the tally image lock: a file
// load writes them, and a file save reads them, under it too.  A reader
// under the lock sees one whole load, never a part of two; a save made
// while the menu rewrites the section holds one whole state.
TEST_F(FileSetup, NetworkSectionsMoveWholeUnderTheImageLock) {
  QwNet(true);
  uint8_t* m = Master();
  const struct {
    const char* name;
    int code;
    const char* file;
    uint8_t* section;
    size_t size;    // the section's bytes in the file
    size_t at;      // where they start in the file's data
    size_t keep;    // leading bytes both loads hold alike (mode, group)
    int (*load)(int, int, const uint8_t*);
    int (*save)(int, int, uint8_t*, int);
  } kinds[] = {
      {"router", 0x1009, "RTR_0000.PST", SetupMasterQWRouterBuf, setup_layout::kQWRouterPayload, 65538, 2,
       pnlFile_RouSetupSetFile, pnlFile_RouSetupGetFile},
      {"tally", 0x1005, "TLY_0000.PST", m + setup_layout::kQWTallyOff + 128, setup_layout::kQWTallyPayload, 62608, 1,
       pnlFile_TlySetupSetFile, pnlFile_TlySetupGetFile},
  };
  for (const auto& k : kinds) {
    for (size_t i = 0; i < k.size; ++i) k.section[i] = static_cast<uint8_t>(i * 7 + 3);
    k.section[0] = 1;
    if (k.code == 0x1009) k.section[1] = 2;  // alias group 2
    ASSERT_EQ(1, pnlFile_Common_Save(0, k.code, kDir)) << k.name;
    std::string fa = Read(k.file), fb = fa;
    for (size_t i = k.keep; i < k.size; ++i) fb[128 + k.at + i] = static_cast<char>(fb[128 + k.at + i] ^ 0x5A);
    const uint8_t* a = reinterpret_cast<const uint8_t*>(fa.data());
    const uint8_t* b = reinterpret_cast<const uint8_t*>(fb.data());
    // Each load alone: the states a reader may meet.
    ASSERT_EQ(PFE_OK, k.load(k.code, 0, b)) << k.name;
    const std::vector<uint8_t> sb(k.section, k.section + k.size);
    ASSERT_EQ(PFE_OK, k.load(k.code, 0, a)) << k.name;
    const std::vector<uint8_t> sa(k.section, k.section + k.size);
    ASSERT_NE(sa, sb) << k.name;

    std::atomic<bool> stop{false};
    std::thread loads([&] {
      for (int i = 0; !stop.load(); ++i) k.load(k.code, 0, i & 1 ? b : a);
    });
    std::vector<uint8_t> seen(k.size);
    int torn = 0;
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
        std::memcpy(seen.data(), k.section, k.size);
      }
      torn += seen != sa && seen != sb;
    }
    stop = true;
    loads.join();
    EXPECT_EQ(0, torn) << k.name << ": states mixing two loads";

    // The menu rewrites the section under the lock while files are saved.
    std::thread edits([&] {
      for (int i = 0; !stop.load(); ++i) {
        std::lock_guard<PiRecursiveMutex> image(tallySetup_ImageLock());
        std::memcpy(k.section, (i & 1 ? sb : sa).data(), k.size);
      }
    });
    stop = false;
    std::vector<uint8_t> file(128 + k.at + k.size + 16);
    torn = 0;
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(PFE_OK, k.save(k.code, 0, file.data(), static_cast<int>(file.size() - 128))) << k.name;
      const uint8_t* got = file.data() + 128 + k.at;
      torn += std::memcmp(got + 1, sa.data() + 1, k.size - 1) != 0 && std::memcmp(got + 1, sb.data() + 1, k.size - 1) != 0;
    }
    stop = true;
    edits.join();
    EXPECT_EQ(0, torn) << k.name << ": saves mixing two states";
  }
}

// The tally setup file: the tally section's first 62,608 payload bytes,
// then the QW-NET tally section (first byte the mode) unchanged.
TEST_F(FileSetup, TallySetupFile) {
  uint8_t* m = Master();
  uint8_t* tally = m + setup_layout::kTallyOff + 128;
  uint8_t* qw = m + setup_layout::kQWTallyOff + 128;
  ASSERT_EQ(159696u, setup_layout::kQWTallyOff + 128);
  const uint8_t* factory = SetupFactoryTally_GetPayload();
  ASSERT_NE(nullptr, factory);
  for (size_t i = 0; i < 62608; ++i) tally[i] = static_cast<uint8_t>(factory[i] ^ 0xA5);
  for (size_t i = 0; i < setup_layout::kQWTallyPayload; ++i) qw[i] = static_cast<uint8_t>(i * 11);
  qw[0] = 1;  // made with QW-NET, on a system now running without it
  ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1005, kDir));
  std::string f = Read("TLY_0000.PST");
  ASSERT_EQ(128u + 423854u + 2u, f.size());  // two fill bytes
  uint8_t* file = reinterpret_cast<uint8_t*>(&f[0]);
  const uint8_t* b = file + 128;
  EXPECT_EQ(423854u, pnlFile_getDataSize(file));
  EXPECT_EQ(2u, pnlFile_getDataVersion(file));
  EXPECT_EQ(0, memcmp(b, tally, 62608));
  EXPECT_EQ(1, b[62608]);
  EXPECT_EQ(11, b[62609]);
  EXPECT_EQ(static_cast<uint8_t>(361245 * 11), b[423853]);

  // loaded without QW-NET: the QW-NET section comes back, the tally
  // partial factory runs (its ranges return to the factory values) and
  // the load reports 48
  memset(qw, 0, setup_layout::kQWTallyPayload);
  EXPECT_EQ(PFE_QWNET, pnlFile_TlySetupSetFile(0x1005, 0, file));
  EXPECT_EQ(0, qw[0]);
  EXPECT_EQ(11, qw[1]);
  EXPECT_EQ(factory[100], tally[100]);

  // an old file on a QW-NET system: 49, the tally setup is loaded and
  // kept (the QW-NET partial factory runs, not the other one), the QW-NET
  // section is left, the mode byte becomes 1
  std::string v1 = f.substr(0, 128 + 62608);
  uint8_t* old = reinterpret_cast<uint8_t*>(&v1[0]);
  pnlFile_setDataVersion(old, 1);
  pnlFile_setDataSize(old, 62608);
  QwNet(true);
  qw[1] = 0x42;
  EXPECT_EQ(PFE_RLNK, pnlFile_TlySetupSetFile(0x1005, 0, old));
  EXPECT_EQ(static_cast<uint8_t>(factory[100] ^ 0xA5), tally[100]);
  EXPECT_EQ(1, qw[0]);
  EXPECT_EQ(0x42, qw[1]);

  // refusals: a version-2 size mismatch changes nothing; an old file too
  // short for the tally data is refused, not read past its end
  pnlFile_setDataSize(file, 423853);
  EXPECT_EQ(PFE_SIZE, pnlFile_TlySetupSetFile(0x1005, 0, file));
  EXPECT_EQ(0x42, qw[1]);
  std::string shortv1 = v1.substr(0, 128 + 100);
  uint8_t* s1 = reinterpret_cast<uint8_t*>(&shortv1[0]);
  pnlFile_setDataSize(s1, 100);
  EXPECT_EQ(PFE_SIZE, pnlFile_TlySetupSetFile(0x1005, 0, s1));
  pnlFile_setDataVersion(file, 0);
  EXPECT_EQ(PFE_NOT_COMPATIBLE, pnlFile_TlySetupSetFile(0x1005, 0, file));
}

// A tally setup file load decodes its data aside before it takes the
// tally image lock, which the Tally pass holds for its whole pass: the
// pass is not kept waiting while the file is decoded.  Another thread
// takes the lock while the load stands at the end of its decode; the
// load then goes on and puts the file in.
TEST_F(FileSetup, TallySetupLoadLeavesTheImageLockFreeWhileDecoding) {
  uint8_t* tally = Master() + setup_layout::kTallyOff + 128;
  uint8_t* qw = Master() + setup_layout::kQWTallyOff + 128;
  static std::atomic<int> stage{0};
  for (const bool net : {false, true}) {
    QwNet(net);
    for (size_t i = 0; i < tally_setup::kFlSize; ++i) tally[i] = static_cast<uint8_t>(i * 13 + 7);
    qw[0] = net ? 1 : 0;
    ASSERT_EQ(1, pnlFile_Common_Save(0, 0x1005, kDir));
    std::string f = Read("TLY_0000.PST");
    uint8_t* file = reinterpret_cast<uint8_t*>(&f[0]);
    const std::vector<uint8_t> saved(tally, tally + tally_setup::kFlSize);
    memset(tally, 0, tally_setup::kFlSize);

    // The hook stops the load at the end of its decode until the other
    // thread has tried the lock.
    stage = 0;
    tallySetup_SetDecodedHookForTest([] {
      stage = 1;
      stage.notify_all();
      stage.wait(1);
    });
    bool took = false;
    std::thread pass([&] {
      stage.wait(0);
      if (stage.load() != 1) return;  // the load ended without its hook
      took = tallySetup_ImageLock().try_lock();
      if (took) tallySetup_ImageLock().unlock();
      stage = 2;
      stage.notify_all();
    });
    EXPECT_EQ(PFE_OK, pnlFile_TlySetupSetFile(0x1005, 0, file)) << net;
    if (int none = 0; stage.compare_exchange_strong(none, 3)) stage.notify_all();
    pass.join();
    tallySetup_SetDecodedHookForTest(nullptr);
    EXPECT_EQ(2, stage.load()) << net << ": the load never reached the end of its decode";
    EXPECT_TRUE(took) << net << ": the image lock was held while the file was decoded";
    // The load went on and put the file's image in.
    EXPECT_EQ(0, memcmp(saved.data(), tally, tally_setup::kFlSize)) << net;
  }
}

}  // namespace
