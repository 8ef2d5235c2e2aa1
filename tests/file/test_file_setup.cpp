// The setup file codecs through the common save and load, on a setup
// store in a temp root.
#include <climits>
#include <cstring>

#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_setup.h"
#include "file/file_xln.h"
#include "setup/setup_fixture.h"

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
    File_Links().setAllXlnSetupTallyBack = [] { ++tally_back; };
    tally_back = 0;
  }
  static inline int tally_back = 0;
  void TearDown() override {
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

}  // namespace
