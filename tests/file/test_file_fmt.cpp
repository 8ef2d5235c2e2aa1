// The panel data file envelope: header, checksum, size checks, names,
// result list lines and the record framing, against bytes worked by hand.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "common/sysenv.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/fileif_thread.h"
#include "menu_if/menu_codec.h"
#include "testutil.h"

namespace {

constexpr char kDir[] = "/quen/tmp/file/EFFECT/PNL1";

uint32_t le32(const std::string& f, size_t at) {
  return static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 | static_cast<uint8_t>(f[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
}
void set_le32(std::string* f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*f)[at + i] = static_cast<char>(v >> (8 * i));
}

// Recorders in the codec slots.
struct Codec {
  int write_code = 0;
  std::vector<uint8_t> data = {0xAB};
  std::vector<std::pair<int, int>> reads;  // (file id, register)
  int read_code = 0;
} codec;
int stub_writer(int, int, uint8_t* file, int room) {
  if (codec.write_code) return codec.write_code;
  if (static_cast<int>(codec.data.size()) > room) return 32;
  memcpy(pnlFile_getDataBlock(file), codec.data.data(), codec.data.size());
  pnlFile_setDataSize(file, static_cast<uint32_t>(codec.data.size()));
  pnlFile_setDataVersion(file, 5);
  pnlFile_setDataFormat(file, 2);
  pnlFile_setUncompressSize(file, 0);
  pnlFile_setOriginalModel(file, "LMT6100");
  pnlFile_setOriginalAppVersion(file, "2.60#12");
  pnlFile_setRegName(file, "Reg12");
  return 0;
}
int stub_reader(int id, int reg, const uint8_t*) {
  codec.reads.emplace_back(id, reg);
  return codec.read_code;
}

class FileFmt : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    ASSERT_EQ(0, system(("mkdir -p " + root_.path() + kDir).c_str()));
    File_LinksResetForTest();
    codec = Codec{};
    for (int k = 0; k < PFC_COUNT; ++k) {
      File_Links().writer[k] = stub_writer;
      File_Links().reader[k] = stub_reader;
    }
    FileIf_ResultListOpen(kDir);
  }
  void TearDown() override {
    FileIf_ResultListClose();
    File_LinksResetForTest();
  }
  std::string Path(const std::string& name) const { return root_.path() + kDir + "/" + name; }
  std::string File(const std::string& name) const { return testutil::ReadFile(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::string ResultList() {
    FileIf_ResultListClose();
    const std::string s = testutil::ReadFile(Path("result.lst"));
    FileIf_ResultListOpen(kDir);
    return s;
  }
  testutil::TempDir root_;
};

// Register 12 of the master effect kind with one data byte: PNL_0012.PMT of
// 132 bytes, length 100, three fill bytes, every header field in place and
// the XOR of the words from offset 32 zero.
TEST_F(FileFmt, GoldenSaveOfOneDataByte) {
  ASSERT_EQ(1, pnlFile_Common_Save(12, 0x2002, kDir));
  const std::string f = File("PNL_0012.PMT");
  ASSERT_EQ(132u, f.size());
  EXPECT_EQ(std::string("PNL 0001PNL_0012.PMTReg12\0\0\0", 28), f.substr(0, 28));
  EXPECT_EQ(0u, le32(f, 28));
  EXPECT_EQ(100u, le32(f, 36));
  EXPECT_EQ(0x2002u, le32(f, 40));
  EXPECT_EQ(1u, le32(f, 44));
  EXPECT_EQ(1u, le32(f, 48));
  EXPECT_EQ(5u, le32(f, 52));
  EXPECT_EQ(2u, le32(f, 56));
  EXPECT_EQ(0u, le32(f, 60));
  EXPECT_EQ(std::string("LMT6100\0\0\0\0\0", 12), f.substr(64, 12));
  EXPECT_EQ(std::string("2.60#12\0\0\0\0\0", 12), f.substr(76, 12));
  EXPECT_EQ(std::string("LMT6100\0\0\0\0\0", 12), f.substr(88, 12));
  EXPECT_EQ(std::string("2.60#12\0\0\0\0\0", 12), f.substr(100, 12));
  EXPECT_EQ(std::string(16, '\0'), f.substr(112, 16));
  EXPECT_EQ(std::string("\xAB\0\0\0", 4), f.substr(128, 4));
  // The checksum by hand: the words from 36 are 100, 0x2002, 1, 1, 5, 2,
  // 0, the four text fields, 0 and 0xAB; the text words cancel in pairs
  // (model = series, version = version).
  EXPECT_EQ(100u ^ 0x2002u ^ 1u ^ 1u ^ 5u ^ 2u ^ 0xABu, le32(f, 32));
  EXPECT_EQ("PNL_0012.PMT,OK\n", ResultList());
}

// The header's base name and extension (bytes 8 to 19) are zero for the
// router snapshot and the P-BUS, device and GPI timeline kinds.
TEST_F(FileFmt, HeaderBaseNameByKind) {
  const struct {
    int id, reg;
    const char* file;
    const char* header;  // nullptr: twelve zero bytes
  } cases[] = {{0x2100, 1, "PBS_0001.PTL", nullptr}, {0x2005, 7, "PNL_0007.PRS", nullptr},
               {0x2110, 3, "DV1_0003.PTL", nullptr}, {0x211B, 250, "DVC_0250.PTL", nullptr},
               {0x2120, 1, "GPI_0001.PTL", nullptr}, {0x2130, 5, "MTL_0005.PTL", "MTL_0005.PTL"},
               {0x2001, 2, "PNL_0002.PMS", "PNL_0002.PMS"}, {0x1011, 0, "GUI_0000.PST", "GUI_0000.PST"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(1, pnlFile_Common_Save(c.reg, c.id, kDir));
    const std::string f = File(c.file);
    ASSERT_GE(f.size(), 128u);
    EXPECT_EQ(c.header ? std::string(c.header) : std::string(12, '\0'), f.substr(8, 12));
  }
}

// An empty register writes no file and counts as success; a writer error
// writes no file and fails; no writer is code 1 and fails too.
TEST_F(FileFmt, SaveWithoutFile) {
  codec.write_code = 46;
  EXPECT_EQ(1, pnlFile_Common_Save(3, 0x2000, kDir));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0003.PSB")));
  codec.write_code = 32;
  EXPECT_EQ(0, pnlFile_Common_Save(3, 0x2000, kDir));
  File_Links().writer[PFC_SHOTBOX] = nullptr;
  codec.write_code = 0;
  EXPECT_EQ(0, pnlFile_Common_Save(3, 0x2000, kDir));
  EXPECT_EQ(0, pnlFile_Common_Save(0, 0x1006, kDir));  // refused id
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0003.PSB")));
  EXPECT_EQ("", ResultList());
}

struct LoadCase {
  const char* what;
  void (*spoil)(std::string* f);
  const char* as_name;  // load under this name (copy), or null
  int as_id;
  int code;             // 0: loaded
};
const LoadCase kLoadCases[] = {
    {"intact", [](std::string*) {}, nullptr, 0x2100, 0},
    {"data byte changed", [](std::string* f) { (*f)[128] ^= 0x01; }, nullptr, 0x2100, 42},
    {"last 4 bytes cut", [](std::string* f) { f->resize(f->size() - 4); }, nullptr, 0x2100, 40},
    {"4 bytes added", [](std::string* f) { f->append(4, '\0'); }, nullptr, 0x2100, 40},
    {"magic", [](std::string* f) { (*f)[0] = 'X'; }, nullptr, 0x2100, 39},
    // a length far past the bytes read: size error before any checksum walk
    {"length 0x7FFFFFF0", [](std::string* f) { set_le32(f, 36, 0x7FFFFFF0); }, nullptr, 0x2100, 40},
    // a data size that does not fit the length, checksum kept right
    {"data size = length",
     [](std::string* f) {
       set_le32(f, 48, 100);
       set_le32(f, 32, le32(*f, 32) ^ 1u ^ 100u);
     },
     nullptr, 0x2100, 40},
    {"P-BUS file as GPI_0001.PTL", [](std::string*) {}, "GPI_0001.PTL", 0x2120, 1},
};

// The envelope checks of a load on one good P-BUS timeline file.
TEST_F(FileFmt, LoadFaultTable) {
  ASSERT_EQ(1, pnlFile_Common_Save(1, 0x2100, kDir));
  const std::string good = File("PBS_0001.PTL");
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    codec.reads.clear();
    std::string f = good;
    c.spoil(&f);
    const std::string name = c.as_name ? c.as_name : "PBS_0001.PTL";
    Write(name, f);
    ResultList();  // empty it
    EXPECT_EQ(c.code == 0 ? 1 : 0, pnlFile_Common_Load(1, c.as_id, kDir));
    if (c.code == 0) {
      EXPECT_EQ((std::vector<std::pair<int, int>>{{c.as_id, 1}}), codec.reads);
      EXPECT_EQ(name + ",OK\n", ResultList());
    } else {
      EXPECT_TRUE(codec.reads.empty()) << "the reader ran on a bad file";
      EXPECT_EQ(name + ",NG: " + pnlFile_ErrorText(c.code) + "\n", ResultList());
    }
    if (c.as_name) remove(Path(c.as_name).c_str());
  }
  Write("PBS_0001.PTL", good);
}

// A device timeline file copied to another device's name loads on that
// device; a missing file loads nothing and lists nothing.
TEST_F(FileFmt, LoadByKindRangeAndMissingFile) {
  ASSERT_EQ(1, pnlFile_Common_Save(5, 0x2112, kDir));
  ASSERT_EQ(0, rename(Path("DV3_0005.PTL").c_str(), Path("DV1_0005.PTL").c_str()));
  ResultList();
  EXPECT_EQ(1, pnlFile_Common_Load(5, 0x2110, kDir));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0x2110, 5}}), codec.reads);
  EXPECT_EQ("DV1_0005.PTL,OK\n", ResultList());
  codec.reads.clear();
  EXPECT_EQ(1, pnlFile_Common_Load(6, 0x2110, kDir));
  EXPECT_TRUE(codec.reads.empty());
  EXPECT_EQ("", ResultList());
}

// Directory limits: 61 characters work, 62 make save and load answer 0
// at once.
TEST_F(FileFmt, DirectoryLimit) {
  const std::string d61 = "/quen/tmp/file/" + std::string(61 - 15, 'd');
  const std::string d62 = d61 + "e";
  ASSERT_EQ(0, system(("mkdir -p " + root_.path() + d61 + " " + root_.path() + d62).c_str()));
  EXPECT_EQ(0, pnlFile_Common_Save(0, 0x1004, d62.c_str()));
  EXPECT_EQ(0, pnlFile_Common_Load(0, 0x1004, d62.c_str()));
  // 61 characters pass the directory check, but with "/PNL_0000.PIS" the
  // path breaks the limit of 64 characters
  EXPECT_EQ(0, pnlFile_Common_Save(0, 0x1004, d61.c_str()));
  const std::string d50 = "/quen/tmp/file/" + std::string(50 - 15, 'd');
  ASSERT_EQ(0, system(("mkdir -p " + root_.path() + d50).c_str()));
  EXPECT_EQ(1, pnlFile_Common_Save(0, 0x1004, d50.c_str()));
  EXPECT_TRUE(testutil::FileExists(root_.path() + d50 + "/PNL_0000.PIS"));
}

// A full disk (a file size limit) fails the save: no file, no temporary
// file, no "OK" line.
TEST_F(FileFmt, WriteErrorFailsTheSave) {
  codec.data.assign(4000, 0x55);
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  const int r = pnlFile_Common_Save(7, 0x2001, kDir);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(0, r);
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0007.PMS")));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0007.PMS.tmp")));
  EXPECT_EQ("", ResultList());
}

// File names and error texts from the tables.
TEST(FileFmtTables, NamesAndTexts) {
  const struct {
    int id, reg;
    const char* name;
  } names[] = {{0x1002, 0, "PNL_0000.PST"}, {0x2000, 99, "PNL_0099.PSB"}, {0x211B, 250, "DVC_0250.PTL"},
               {0x2120, 1, "GPI_0001.PTL"}, {0x2801, 0, "PNL_0000.PMA"}, {0x1011, 0, "GUI_0000.PST"}};
  for (const auto& n : names) {
    char out[16];
    ASSERT_TRUE(pnlFile_FileName(n.id, n.reg, out, sizeof out)) << n.name;
    EXPECT_STREQ(n.name, out);
  }
  char out[16];
  EXPECT_FALSE(pnlFile_FileName(0x1006, 0, out, sizeof out));
  EXPECT_STREQ("it is not supperted", pnlFile_ErrorText(1));
  EXPECT_STREQ("Checksum Error", pnlFile_ErrorText(42));
  EXPECT_STREQ("Error Status is not found", pnlFile_ErrorText(50));
  EXPECT_STREQ("Illegal Error Status", pnlFile_ErrorText(2));
  EXPECT_STREQ("", pnlFile_ErrorText(0));
}

// ---- record framing --------------------------------------------------------------
// A tree that hands out given records and takes records it is offered.
struct FakeTree : Menu_MenuTerm {
  std::vector<std::string> out;
  size_t next = 0;
  int fail_at = -1;
  std::vector<std::string> got;
  bool accept = true;
  bool interpret(uint16_t, const uint8_t* data, int length) override {
    got.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return accept;
  }
  int createTally(uint16_t*, uint8_t* buf, int cap, bool* more) override {
    if (static_cast<int>(next) == fail_at || out[next].size() > static_cast<size_t>(cap)) return -1;
    memcpy(buf, out[next].data(), out[next].size());
    const int n = static_cast<int>(out[next].size());
    *more = ++next < out.size();
    return n;
  }
};

TEST(FileFraming, MakeFile) {
  FakeTree t;
  t.out = {std::string("\x12\x34\x01", 3), std::string("\x56\x78", 2)};
  uint8_t block[16] = {};
  ASSERT_EQ(9, pnlFile_makeFile(&t, block, sizeof block));
  EXPECT_EQ(std::string("\x00\x03\x12\x34\x01\x00\x02\x56\x78", 9), std::string(reinterpret_cast<char*>(block), 9));
  FakeTree t1;
  t1.out = {"ab"};
  EXPECT_EQ(-1, pnlFile_makeFile(&t1, block, 1));
  // records still pending with one byte of room left
  FakeTree t2;
  t2.out = {"abc", "d"};
  EXPECT_EQ(-1, pnlFile_makeFile(&t2, block, 6));
  FakeTree t3;
  t3.out = {"abc", "d"};
  t3.fail_at = 1;
  EXPECT_EQ(-1, pnlFile_makeFile(&t3, block, sizeof block));
}

TEST(FileFraming, RecvFile) {
  const struct {
    const char* what;
    std::string data;
    bool accept;
    int result;
    size_t records;
  } cases[] = {
      {"empty", "", true, 1, 0},
      {"two records", std::string("\x00\x02\x12\x34\x00\x03\x56\x78\x09", 9), true, 1, 2},
      {"one byte left", std::string("\x00\x02\x12\x34\x00", 5), true, 0, 1},
      {"count beyond the rest", std::string("\x00\x05\x12\x34", 4), true, 0, 0},
      {"rejected record", std::string("\x00\x02\x12\x34\x00\x01\x01", 7), false, 0, 1},
  };
  for (const auto& c : cases) {
    FakeTree t;
    t.accept = c.accept;
    EXPECT_EQ(c.result, pnlFile_recvFile(&t, reinterpret_cast<const uint8_t*>(c.data.data()),
                                         static_cast<int>(c.data.size())))
        << c.what;
    EXPECT_EQ(c.records, t.got.size()) << c.what;
  }
}

}  // namespace
